/*
 * Builds the wording of record reading failures in two steps: one function describes the value
 * met, another sets that text into a full message beside what was expected. Numbers from JSON text
 * and from buffered values are worded alike, so a mistake reads the same in both forms. The
 * functions only build texts, except `invalid_type_in_text`, which also moves the reader it is
 * given.
 */
#include "base/read_failures.h"

#include <cstdio>

#include "base/json_number_text.h"

namespace kavelu::records {

std::string found_text(const json::Number& number)
{
    switch (number.kind) {
    case json::Number::Kind::Unsigned: return "integer `" + std::to_string(number.unsigned_value) + "`";
    case json::Number::Kind::Signed: return "integer `" + std::to_string(number.signed_value) + "`";
    case json::Number::Kind::Float: break;
    }
    return "floating point `" + json::float_display_text(number.float_value) + "`";
}

std::string found_string_text(std::string_view text)
{
    // Works byte by byte: UTF-8 sequences pass through unchanged unless they encode a C1 control
    // character.
    std::string out = "string \"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        // 0x100 is above any byte value, so it can mark a byte that needs no escape.
        unsigned control = 0x100;
        if (c < 0x20 || c == 0x7F)
            control = c;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            control = static_cast<unsigned char>(text[i + 1]); // U+0080..U+009F
        if (control == 0x100) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%x}", control);
        out += buffer;
        // A C1 character took two bytes; without this step its second byte would be copied after
        // the escape.
        if (control >= 0x80)
            ++i;
    }
    out.push_back('"');
    return out;
}

std::string found_value_text(const nlohmann::json& value)
{
    using Type = nlohmann::json::value_t;
    // The parser stores 5 as unsigned and -5 as signed; each is read in its own type, as an
    // unsigned value above the signed range would come out negative.
    switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_float: return "floating point `" + json::float_display_text(value.get<double>()) + "`";
    case Type::string: return found_string_text(*value.get_ptr<const std::string*>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::discarded: break;
    }
    return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected)
{
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected)
{
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t given, std::string_view expected)
{
    return "invalid length " + std::to_string(given) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

// The form follows the count: `a`; `a` or `b`; one of `a`, `b`, `c`. An empty list still gives
// words, so the sentence around it stays complete.
std::string alternatives_text(std::span<const std::string_view> names)
{
    std::string out;
    if (names.size() == 0)
        return "no alternatives";
    if (names.size() == 1)
        return "`" + std::string(names[0]) + "`";
    if (names.size() == 2)
        return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys)
{
    return "unknown field `" + std::string(key) + "`, expected " + alternatives_text(keys);
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names)
{
    return "unknown variant `" + std::string(text) + "`, expected " + alternatives_text(names);
}

std::string elements_in_sequence(std::size_t count)
{
    return count == 1 ? "1 element in sequence" : std::to_string(count) + " elements in sequence";
}

json::Failure unplaced(std::string message) { return json::Failure { std::move(message), 0, 0 }; }

// Call this only once the value is known to be unwanted: a scalar is consumed and cannot be read
// again. Reading it whole lets broken input report its own syntax error, so `nul` fails as a bad
// literal and not as a null of the wrong type.
json::Failure invalid_type_in_text(json::Reader& reader, std::string_view expected)
{
    auto c = reader.peek();
    if (!c)
        return reader.peek_failure("EOF while parsing a value");
    std::string found;
    switch (*c) {
    case 'n':
        reader.consume();
        if (auto rest = reader.read_literal_rest("ull"); !rest)
            return rest.error();
        found = "null";
        break;
    case 't':
        reader.consume();
        if (auto rest = reader.read_literal_rest("rue"); !rest)
            return rest.error();
        found = "boolean `true`";
        break;
    case 'f':
        reader.consume();
        if (auto rest = reader.read_literal_rest("alse"); !rest)
            return rest.error();
        found = "boolean `false`";
        break;
    case '"': {
        // `found` is built inside this block, while the buffer handed to the reader is still
        // alive.
        std::string scratch;
        auto text = reader.read_string(scratch);
        if (!text)
            return text.error();
        found = found_string_text(*text);
        break;
    }
    // The opening bracket was only peeked at, so the failure is placed there and nothing inside
    // the container is parsed.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
        if (*c == '-' || (*c >= '0' && *c <= '9')) {
            auto number = reader.read_number();
            if (!number)
                return number.error();
            found = found_text(*number);
            break;
        }
        // No JSON value starts with this byte, for example `}`, so it is a syntax failure and
        // `expected` plays no part.
        return reader.peek_failure("expected value");
    }
    // The position is taken here, after a scalar has been read but still before an array or
    // object.
    return reader.failure(invalid_type(found, expected));
}

}

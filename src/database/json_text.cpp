/*
 * Parses JSON kept in the database and gives typed access to its values, reporting problems as
 * json::Failure values instead of exceptions. parse_stored_json checks the text and refuses
 * repeated keys while the library parses it; the read functions then take single members from the
 * result and build their messages with describe_json_value. Only syntax errors carry a position in
 * the text.
 */
#include "database/json_text.h"

#include <limits>
#include <set>
#include <vector>

namespace kavelu::database {

namespace {

// Thrown from the parser callback to stop parsing at once. It is not a std::exception, so it
// cannot be confused with the library's own errors.
struct DuplicateKey {
    std::string key;
};

void position_of(std::string_view text, std::size_t byte, json::Failure& failure)
{
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    failure.line = line;
    failure.column = column;
}

std::string syntax_message(std::string what)
{
    // The library prefixes its own identifiers and position; keep the reason.
    auto const reason = what.rfind(": ");
    if (reason != std::string::npos)
        what = what.substr(reason + 2);
    return what;
}

}

std::expected<nlohmann::ordered_json, json::Failure> parse_stored_json(std::string_view text)
{
    // One set for each object still open, the innermost last. Keys are compared only within their
    // own object: {"a":{"a":1}} passes, while {"a":1,"a":2} is refused. By default the library
    // would accept the repeated key.
    std::vector<std::set<std::string>> keys;
    auto callback = [&keys](int, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
        using Event = nlohmann::ordered_json::parse_event_t;
        switch (event) {
        case Event::object_start:
            keys.emplace_back();
            break;
        case Event::object_end:
            if (!keys.empty())
                keys.pop_back();
            break;
        case Event::key:
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
                throw DuplicateKey { parsed.get<std::string>() };
            break;
        default:
            break;
        }
        // True keeps the parsed value; false would make the library drop it from the result.
        return true;
    };
    // The parse_error handler must stay before the std::exception one, which would otherwise catch
    // syntax errors and lose their position. The last handler takes what remains, such as a number
    // out of range.
    try {
        return nlohmann::ordered_json::parse(text.begin(), text.end(), callback);
    } catch (DuplicateKey const& duplicate) {
        return std::unexpected(json::Failure { "duplicate field `" + duplicate.key + "`" });
    } catch (nlohmann::ordered_json::parse_error const& error) {
        json::Failure failure { syntax_message(error.what()) };
        // The library counts bytes from 1, while position_of takes an offset from 0; the check
        // keeps a 0 from wrapping to a huge unsigned value.
        position_of(text, error.byte > 0 ? error.byte - 1 : 0, failure);
        return std::unexpected(std::move(failure));
    } catch (std::exception const& error) {
        return std::unexpected(json::Failure { error.what() });
    }
}

std::string write_compact(const nlohmann::ordered_json& value)
{
    // An indent of -1 puts everything on one line, and false leaves non-ASCII characters
    // unescaped. The replace handler matters because the default one throws on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string describe_json_value(const nlohmann::ordered_json& value)
{
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
        return "null";
    case nlohmann::ordered_json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::ordered_json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::ordered_json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::ordered_json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case nlohmann::ordered_json::value_t::string:
        // Written as JSON, so quotes and control characters in the string appear escaped in the
        // message.
        return "string " + write_compact(value);
    case nlohmann::ordered_json::value_t::array:
        return "sequence";
    case nlohmann::ordered_json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// Used when the kind of value is wrong; a number of the right kind but out of range is reported as
// "invalid value" by the integer readers.
json::Failure invalid_type(const nlohmann::ordered_json& value, std::string_view expected)
{
    return { "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected) };
}

json::Failure missing_field(std::string_view key) { return { "missing field `" + std::string(key) + "`" }; }

// The parser stores non-negative integers as unsigned, so a signed one here is negative: -1 is an
// invalid value, while 1.0 or "1" is an invalid type.
std::expected<std::uint64_t, json::Failure> read_u64(const nlohmann::ordered_json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return std::unexpected(json::Failure { "invalid value: " + describe_json_value(value) + ", expected u64" });
    return std::unexpected(invalid_type(value, "u64"));
}

std::expected<std::int64_t, json::Failure> read_i64(const nlohmann::ordered_json& value)
{
    // is_number_integer is also true for unsigned values, so this case comes first; otherwise
    // 9223372036854775808 would skip the range check and turn negative.
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(json::Failure { "invalid value: " + describe_json_value(value) + ", expected i64" });
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::unexpected(invalid_type(value, "i64"));
}

std::expected<std::string, json::Failure> read_string(const nlohmann::ordered_json& value)
{
    if (!value.is_string())
        return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, json::Failure> read_bool(const nlohmann::ordered_json& value)
{
    if (!value.is_boolean())
        return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

}

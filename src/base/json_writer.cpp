/*
 * Writes JSON values as compact text, appending to a string the caller owns. A walk over the value
 * picks the form for each type, recursing into arrays and objects and sending strings and
 * floating-point numbers through the same functions that other code can call directly. String text
 * is copied in plain runs, broken only where a byte needs an escape, and floats are laid out from
 * their shortest digits. Nothing here reports failure: values with no JSON form come out as null.
 */
#include "base/json_writer.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/json_number_text.h"
#include "base/utf8.h"

namespace kavelu::json {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// The bytes of the word that may be C0, `"` or `\`, each as its top bit. A borrow
// can only mark bytes above a true one, so the lowest mark is always true, and no
// marks means none of the eight needs escaping.
constexpr std::uint64_t escape_marks(std::uint64_t word)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull, High = 0x8080808080808080ull;
    // Subtracting 1 from a zero byte borrows and sets its top bit, and `~x` drops bytes whose top
    // bit was set already. The XOR below turns each byte equal to the wanted character into such a
    // zero.
    auto zero_byte = [](std::uint64_t x) { return (x - Ones) & ~x & High; };
    // The same trick with 0x20: a byte below it borrows and is marked, while the bytes of
    // multi-byte characters are masked out by `~word`.
    std::uint64_t const control = (word - Ones * 0x20) & ~word & High;
    return control | zero_byte(word ^ (Ones * '"')) | zero_byte(word ^ (Ones * '\\'));
}

// Escapes `"`, `\` and C0; with `AllControls`, DEL and C1 (U+0080 to U+009F, C2 80 to
// C2 9F in UTF-8) too.
template<bool AllControls>
void append_escaped(std::string_view text, std::string& out)
{
    // Start of the text not yet copied; everything from here to `i` needs no escape.
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if constexpr (!AllControls) {
            // Eight bytes a step to the next byte that needs escaping.
            while (i + 8 <= text.size()) {
                std::uint64_t word;
                std::memcpy(&word, text.data() + i, 8);
                if (auto const marks = escape_marks(word)) {
                    // The first text byte is the lowest of the word on a little-endian machine, so
                    // a mark in byte 3 is bit 31, and 31 / 8 = 3. The code below then handles that
                    // byte.
                    i += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
                    break;
                }
                i += 8;
            }
            // The steps of eight may have used up the text exactly; fewer than eight remaining
            // bytes are checked one at a time.
            if (i >= text.size())
                break;
        }
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        bool plain = c >= 0x20 && c != '"' && c != '\\';
        if constexpr (AllControls) {
            if (c == 0x7F) {
                plain = false;
            } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                       static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                c = static_cast<unsigned char>(text[i + 1]);
                length = 2;
                plain = false;
            }
        }
        if (plain)
            continue;
        // Copies the plain run before the escape, then restarts the run after it. The loop adds
        // one itself, so `i` moves here by only the rest of a two-byte character.
        out.append(text.data() + plain_start, i - plain_start);
        plain_start = i + length;
        i += length - 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(HexDigits[c >> 4]);
            out.push_back(HexDigits[c & 0xF]);
        }
    }
    // Adds the last run, which is the whole text when nothing needed an escape.
    out.append(text.data() + plain_start, text.size() - plain_start);
}

// A template so that both JSON types share one writer; members come out in the order the container
// iterates them. Each level of nesting takes one level of recursion.
template<typename Json>
void append_value(const Json& value, std::string& out)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        out += "null";
        return;
    case nlohmann::json::value_t::boolean:
        out += value.template get<bool>() ? "true" : "false";
        return;
    case nlohmann::json::value_t::number_unsigned: {
        // The longest 64-bit integers take 20 characters, so the conversion always fits.
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value.template get<std::uint64_t>()).ptr;
        out.append(buffer, end);
        return;
    }
    case nlohmann::json::value_t::number_integer: {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value.template get<std::int64_t>()).ptr;
        out.append(buffer, end);
        return;
    }
    case nlohmann::json::value_t::number_float:
        append_json_float(value.template get<double>(), out);
        return;
    case nlohmann::json::value_t::string:
        append_json_string(*value.template get_ptr<const std::string*>(), out);
        return;
    case nlohmann::json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out.push_back(',');
            first = false;
            append_value(element, out);
        }
        out.push_back(']');
        return;
    }
    case nlohmann::json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out.push_back(',');
            first = false;
            append_json_string(it.key(), out);
            out.push_back(':');
            append_value(it.value(), out);
        }
        out.push_back('}');
        return;
    }
    case nlohmann::json::value_t::binary:
        // Binary values have no JSON text form; nothing in the engine makes them.
        out += "null";
        return;
    }
}

}

void append_json_string(std::string_view text, std::string& out, StringEscapes escapes)
{
    auto escaped = escapes == StringEscapes::AllControls ? append_escaped<true> : append_escaped<false>;
    out.push_back('"');
    // The escaper copies non-ASCII bytes through as they are, so text that fails the UTF-8 check
    // is converted by utf8_lossy first.
    if (text::is_valid_utf8(text))
        escaped(text, out);
    else
        escaped(text::utf8_lossy(text), out);
    out.push_back('"');
}

// Skips the UTF-8 check, so the caller must pass valid text; bad bytes would be copied into the
// output.
void append_json_utf8_string(std::string_view utf8, std::string& out)
{
    out.push_back('"');
    append_escaped<false>(utf8, out);
    out.push_back('"');
}

void append_json_float(double value, std::string& out)
{
    // JSON has no form for NaN or the infinities, and shortest_digits needs a finite value.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    ShortestDigits shortest = shortest_digits(value);
    if (shortest.negative)
        out.push_back('-');
    const std::string& digits = shortest.digits;
    int length = static_cast<int>(digits.size());
    int point = shortest.point; // value = 0.digits * 10^point
    // Whole numbers are padded with zeros and keep a ".0": 1e15 has point 16 and is written out in
    // full, while 1e16 has point 17 and takes the exponent form.
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        // Small fractions get their leading zeros written out: 0.00001 has point -4 and stays as
        // it is, while 0.000001 has point -5 and becomes `1e-6`.
        out.append(digits, static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        // One digit stands before the point here and none in 0.digits, so the exponent is one
        // less: 1.5e300 has point 301.
        out += std::to_string(point - 1);
    }
}

void append_json(const nlohmann::json& value, std::string& out) { append_value(value, out); }
void append_json(const nlohmann::ordered_json& value, std::string& out) { append_value(value, out); }

std::string write_json(const nlohmann::json& value)
{
    std::string out;
    append_value(value, out);
    return out;
}

std::string write_json(const nlohmann::ordered_json& value)
{
    std::string out;
    append_value(value, out);
    return out;
}

}

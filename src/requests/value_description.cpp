/*
 * Words the "invalid type" messages for JSON values that do not have the expected type.
 * `invalid_type` wraps the description from `describe_unexpected`, which shows scalars with their
 * value and names arrays and objects by shape alone.
 */
#include "requests/value_description.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace kavelu::requests {

namespace {

// A float as its shortest round-trip digits, never in exponent form, always with a
// decimal point ("2.0", "1000.0", "0.1").
std::string float_text(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Fixed notation of a double needs at most about 330 characters, reached near the smallest
    // magnitudes, so 400 is enough and the error code needs no test.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // Whole numbers come out without a point: 2.0 gives "2", which becomes "2.0" and stays
    // distinguishable from an integer.
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up are copied unchanged; as negative chars they
    // would pass the `< 0x20` test.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escape[12];
                std::snprintf(escape, sizeof escape, "\\u{%x}", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

}

std::string describe_unexpected(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "unit value";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Kept apart from the signed case so that values above the signed 64-bit maximum print
    // correctly.
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "unit value";
    }
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected)
{
    return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

}

/*
 * Breaks a double into a sign, its decimal digits and the place of the decimal point, and builds
 * plain decimal text from those parts. The digits come from the standard library's shortest
 * round-trip conversion, and the sign is kept apart so that negative zero keeps its minus.
 */
#include "base/json_number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kavelu::json {

ShortestDigits shortest_digits(double value)
{
    // 1234.5 is printed as `1.2345e+03`, which gives the digits "12345" and point 4, as 0.12345 ×
    // 10^4. The value must be finite, since the parsing below relies on an exponent being there.
    ShortestDigits result;
    result.negative = std::signbit(value);
    double magnitude = std::fabs(value);
    if (magnitude == 0) {
        result.digits = "0";
        result.point = 1;
        return result;
    }
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    for (char c : mantissa) {
        if (c != '.')
            result.digits.push_back(c);
    }
    while (result.digits.size() > 1 && result.digits.back() == '0')
        result.digits.pop_back();
    result.point = exponent + 1;
    return result;
}

std::string float_display_text(double value)
{
    // Non-finite values are answered here because shortest_digits cannot take them.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    ShortestDigits shortest = shortest_digits(value);
    std::string out;
    if (shortest.negative)
        out.push_back('-');
    int length = static_cast<int>(shortest.digits.size());
    if (shortest.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-shortest.point), '0');
        out += shortest.digits;
    } else if (shortest.point >= length) {
        out += shortest.digits;
        out.append(static_cast<std::size_t>(shortest.point - length), '0');
        out += ".0";
    } else {
        out.append(shortest.digits, 0, static_cast<std::size_t>(shortest.point));
        out.push_back('.');
        out.append(shortest.digits, static_cast<std::size_t>(shortest.point));
    }
    return out;
}

}

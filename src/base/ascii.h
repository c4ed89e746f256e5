#pragma once

#include <string>
#include <string_view>

namespace kavelu {

/// The text with A–Z made a–z and every other byte as it was: for names that HTML,
/// CSS, XML packages and URL schemes compare without regard to ASCII case.
inline std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

/// The value of one hexadecimal digit (either case), or -1 for any other byte.
constexpr int ascii_hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

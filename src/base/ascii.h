#pragma once

#include <string>
#include <string_view>

namespace kavelu {

/// The byte with A–Z made a–z, any other as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

/// The text with A–Z made a–z and every other byte as it was: for names that HTML,
/// CSS, XML packages and URL schemes compare without regard to ASCII case.
inline std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

/// Whether two texts are the same with A–Z and a–z taken as one: for the names of
/// schemes, hosts, tags and languages.
constexpr bool ascii_equal_folded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

/// Whether `text` begins with `prefix`, A–Z and a–z taken as one.
constexpr bool ascii_starts_with_folded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && ascii_equal_folded(text.substr(0, prefix.size()), prefix);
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

/// The text with every "%" and two hexadecimal digits turned into that byte; any other
/// "%" stays as it is. The bytes that come out need not be UTF-8.
inline std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = ascii_hex_value(text[i + 1]);
            int low = ascii_hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}

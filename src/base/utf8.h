#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavelu::text {

/// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

/// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD
/// (the replacement the WHATWG decoder and most systems make).
std::string utf8_lossy(std::string_view bytes);

/// Length of the well-formed sequence starting at `bytes[at]`, or 0 when the
/// bytes there do not start one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

/// The length of the longest well-formed prefix of `bytes`. `invalid` is set when the
/// bytes after it can never become well-formed (a bad byte), and left false when they
/// are only the incomplete start of a sequence that more bytes may finish.
std::size_t valid_utf8_prefix(std::string_view bytes, bool& invalid);

/// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t scalar);

/// The UTF-16 code units of well-formed UTF-8 (the positions the page counts in): one
/// per character, two for a character past the Basic Multilingual Plane.
constexpr std::size_t utf16_length(std::string_view utf8)
{
    std::size_t units = 0;
    for (char c : utf8) {
        auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

/// The scalar value at `at` of well-formed UTF-8 and the length of its sequence.
struct DecodedScalar {
    char32_t scalar;
    std::size_t length;
};
inline DecodedScalar decode_utf8_at(std::string_view s, std::size_t at)
{
    auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (length > s.size() - at)
        length = s.size() - at;
    char32_t c = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
    return { c, length };
}

}

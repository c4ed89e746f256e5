#pragma once

#include <string_view>

#include <unicode/uchar.h>

namespace kavelu::text {

/// The Unicode White_Space property: the one test of white space in names, titles,
/// formulas, dates, counts and comparisons. Inline, since counting asks it of every
/// character.
inline bool is_white_space(char32_t c)
{
    if (c < 0x80)
        return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

/// The text without the white space at its start, at its end, or at both ends. Bytes
/// that are not UTF-8 are no white space.
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}

#pragma once

#include <cstddef>

namespace kavelu::conversion {

/// A closed range of code points.
struct CodeRange {
    char32_t from;
    char32_t to;
};

/// Whether c lies in one of the ranges, which are ascending and apart.
template<std::size_t N>
constexpr bool in_code_ranges(char32_t c, const CodeRange (&ranges)[N])
{
    for (const auto& range : ranges) {
        if (c < range.from)
            return false;
        if (c <= range.to)
            return true;
    }
    return false;
}

/// Character tests of the typography passes, by Unicode properties, never by locale.
bool is_alphabetic(char32_t c);
/// General category Nd, Nl or No.
bool is_numeric(char32_t c);
/// A letter or a number: Alphabetic or Numeric.
bool is_wordy(char32_t c);
bool is_uppercase(char32_t c);

}

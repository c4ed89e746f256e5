#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kavelu::text {

/// Thai letters: U+0E01 to U+0E3A and U+0E40 to U+0E4E.
constexpr bool is_thai_letter(char32_t c) { return (c >= 0x0E01 && c <= 0x0E3A) || (c >= 0x0E40 && c <= 0x0E4E); }

/// The positions inside a run of Thai letters at which one word ends and the next
/// begins, ascending, found with the system's Thai dictionary. `preceded` tells
/// whether a letter or digit comes right before the run; the dictionary segmentation
/// of the run does not depend on it.
std::vector<std::size_t> thai_word_breaks(std::u32string_view run, bool preceded);

}

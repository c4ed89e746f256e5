#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diff/deadline.h"
#include "diff/operation.h"

namespace kavelu::diff {

/// The Unicode scalar values of a UTF-8 text, one token each. Ill-formed bytes
/// (which the engine's texts never hold) count as one token per byte.
std::u32string scalar_values(std::string_view text);

/// The lengths in bytes of the longest common head and tail of two texts, each cut
/// back to whole characters, the two never overlapping: what the character
/// comparison leaves out of its search.
std::pair<std::size_t, std::size_t> common_ends(std::string_view a, std::string_view b);

/// The character-level edit script between two UTF-8 texts, each scalar value
/// one token, with the given deadline.
std::vector<Operation> diff_characters(std::string_view old_text, std::string_view new_text, Deadline deadline);

}

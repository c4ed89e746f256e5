#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diff/deadline.h"
#include "diff/operation.h"

namespace kavelu::diff {

/// The Unicode scalar values of a UTF-8 text, one token each. Ill-formed bytes
/// (which the engine's texts never hold) count as one token per byte.
std::u32string scalar_values(std::string_view text);

/// The character-level edit script between two UTF-8 texts, each scalar value
/// one token, with the given deadline.
std::vector<Operation> diff_characters(std::string_view old_text, std::string_view new_text, Deadline deadline);

}

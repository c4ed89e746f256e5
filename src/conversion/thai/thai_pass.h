#pragma once

#include <vector>

#include "conversion/model/model.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

/// The Thai pass's transform: a zero-width space before each Thai word that follows
/// another in the run. A run without Thai costs one scan.
std::vector<TextEdit> thai_closure(const std::u32string& run);

/// Zero-width spaces between Thai words in every text of the model (never in code,
/// HTML or metadata blocks, code spans or formulas).
void apply_thai_breaks(std::vector<ModelNode>& nodes);

}

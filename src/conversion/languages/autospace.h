#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/model/model.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

/// The places of a run where a CJK character and a Latin, Greek or Cyrillic letter or
/// figure meet with nothing between them, each as an edit that writes `space` right
/// after the first of the two. Ascending.
std::vector<TextEdit> autospace_text(std::u32string_view chars, std::u32string_view space);

/// The conversion autospace pass's text transform: `autospace_text` with the space of
/// the language's rules.
TextClosure autospace_closure(std::u32string space);
/// The publishing autospace pass's transform: `autospace_text` with U+0020.
TextClosure cjk_autospace_closure();

/// Writes the language's autospace character between CJK and Latin text, when its
/// rules give one (Japanese); otherwise leaves the model alone.
void apply_autospace(std::vector<ModelNode>& nodes, std::string_view tag);
/// Writes U+0020 there for a Chinese tag whose rules leave the space to the page.
void apply_cjk_autospace(std::vector<ModelNode>& nodes, std::string_view tag);

}

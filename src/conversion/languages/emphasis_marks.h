#pragma once

#include <string_view>
#include <vector>

#include "conversion/model/model.h"

namespace kavelu::conversion {

/// Whether a character takes an emphasis mark under a mark style: Han under every
/// style, kana under "sesame", Hangul under "dotAbove"; nothing else ever.
bool emphasis_mark_applies(char32_t c, std::string_view style);

/// The children of one emphasis element with each marked character turned into an
/// inline HTML span carrying its class, style and character, down through every
/// element inside it but pictures.
std::vector<ModelNode> emphasis_mark_spans(std::vector<ModelNode> children, std::string_view style);

/// Rewrites the children of every emphasis element (not strong) with marks of the
/// style; code, HTML and metadata blocks are left alone.
void apply_emphasis_marks(std::vector<ModelNode>& nodes, std::string_view style);

/// Emphasis marks for a language whose emphasis is not italic.
void apply_emphasis_style(std::vector<ModelNode>& nodes, std::string_view tag);

}

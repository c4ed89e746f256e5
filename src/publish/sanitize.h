#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "publish/dom.h"
#include "publish/preset.h"

namespace kavelu::publish {

// The last pass over an article for a destination: it keeps what the preset allows
// and nothing that could run. Scripts, frames, forms, embedded objects and the
// document's head go with their content whatever the preset lists; allowed elements
// keep only their allowed attributes; sectioning elements become `div` where that is
// allowed; any other element gives way to its content (pictures, drawings, formulas
// and media go with it). Texts are never changed.

/// The element names a preset allows, as views into its `allow_tags`.
using AllowedTags = std::unordered_set<std::string_view>;

/// The nodes reduced to what the preset allows.
std::vector<DomNode> sanitize_for_preset(std::vector<DomNode> nodes, const Preset& preset);

/// One step of `sanitize_for_preset`: `mathml` is set inside a formula kept as MathML
/// (where the MathML elements stay with their attributes).
std::vector<DomNode> sanitize_nodes(std::vector<DomNode> nodes, const Preset& preset, const AllowedTags& tags, bool mathml);

/// Whether an attribute of an element stays: never an event handler ("on…"), nor an
/// address with a script, "vbscript:" or "data:" scheme (only a picture's
/// "data:image/" source on `img`), nor `id` or `class` when the preset strips them;
/// on a MathML element kept as such anything else (`style` only when allowed),
/// elsewhere only the names `allowed` lists.
bool keep_safe_attribute(const Preset& preset, std::string_view element, bool mathml,
                         const std::vector<std::string_view>& allowed, const DomAttribute& attribute);

/// Whether a declaration of the property may stay when positions are stripped: not
/// `position`, `top`, `right`, `bottom`, `left`, `z-index`, `inset`, `inset-block`,
/// `inset-inline`, `inset-inline-start`, `inset-inline-end`.
bool is_positioning_property(std::string_view property);

}

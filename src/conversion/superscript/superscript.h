#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/languages/language_rules.h"
#include "conversion/model/model.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

/// Appends the run text of inline nodes: their text, nothing for highlight marks and
/// task markers, U+000A for breaks, U+FFFC for every other leaf and for pictures.
void inline_run_text(const std::vector<ModelNode>& nodes, std::u32string& out);

/// The spans of a run's text that the rules raise (ordinal endings, the letters after
/// the first of some abbreviations, the numero sign), each with the text to set
/// raised; ascending, never overlapping. Addresses are left alone.
std::vector<TextEdit> superscript_text(std::u32string_view chars, const Superscripts& rules);

/// Rebuilds a run with each edit that lies inside one text leaf turned into a
/// superscript element; `position` is the run-text index of the first node and is
/// advanced past the nodes.
std::vector<ModelNode> superscript_events(std::vector<ModelNode> nodes, size_t& position,
                                          const std::vector<TextEdit>& edits);

/// Appends one run of inline nodes to `output`, raised where the rules say.
void apply_superscripts(const Superscripts& rules, std::vector<ModelNode>&& run, std::vector<ModelNode>& output);

/// Raises what the rules name in every run of inline nodes, block by block (never in
/// code, HTML or metadata blocks).
std::vector<ModelNode> apply_superscript_pass(std::vector<ModelNode> nodes, const Superscripts& rules);

/// The superscript pass for a language tag; a language without such rules leaves
/// the model as it is.
void apply_superscripts_language(std::vector<ModelNode>& model, std::string_view tag);

}

#pragma once

#include <map>
#include <string>
#include <vector>

#include "conversion/model/model.h"
#include "records/rendered_records.h"

namespace kavelu::conversion {

/// Replaces each code block whose text (or its text without trailing line breaks) is
/// the code of a highlighted block by that block's spans; a later block with the same
/// code wins. Classes and info strings outside ASCII letters, digits, space, "-" and
/// "_" (or over 120 bytes) are left out; every text is escaped.
void apply_code_highlights(ConversionModel& model, const std::vector<records::Highlighted>& highlighted);

/// Replaces each math leaf whose TeX, trimmed, is a formula's of its kind by the
/// formula's rendering, after the allow-list sanitiser has taken out scripts, event
/// handlers, unsafe addresses and anything else a page must not run.
void substitute_math(ConversionModel& model, const std::vector<records::Formula>& formulas);

/// Gives every alert block quote, at any depth, its title paragraph with the kind's icon.
void render_alerts(std::vector<ModelNode>& nodes, const std::map<std::string, std::string>& titles);

/// Numbers the footnotes, links each reference (the first one to a note in reading
/// order carries `id="fnref-N"`) and appends the section of notes with back links.
void render_footnotes(ConversionModel& model, const std::string& notes_title);

/// The body passes every page of a model takes, in their order: unsafe link schemes
/// emptied, code highlights, formulas, alert titles, then the footnotes section.
void apply_body_passes(ConversionModel& model, const std::vector<records::Highlighted>& highlighted,
                       const std::vector<records::Formula>& formulas, const std::map<std::string, std::string>& alerts,
                       const std::string& notes_title);

/// Empties link destinations with a scheme a page must never follow ("javascript:",
/// "vbscript:", "data:"), at any depth.
void drop_unsafe_links(std::vector<ModelNode>& nodes);

}

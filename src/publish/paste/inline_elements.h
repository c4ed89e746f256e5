#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "publish/dom.h"
#include "publish/losses.h"
#include "publish/paste/paste_context.h"
#include "publish/preset.h"

namespace kavelu::publish::paste {

/// What the paste pass lends `transform_inline_elements` for one run.
struct InlinePassState {
    const Preset& preset;
    PublishLosses& losses;
    const PasteContext& context;
    /// Put around an inline footnote's text.
    std::pair<std::string, std::string> note_brackets;
    /// A footnote's label to its content, as the paste pass gathered it.
    std::map<std::string, std::vector<DomNode>> footnote_contents;
    /// The addresses of links given a note, each once, in order of first use.
    std::vector<std::string> link_notes;
};

/// One step of the bottom-up rewrite over the article's constructs that web editors
/// lose or garble: the footnotes section, back links and references, alerts, task
/// boxes and items, ruby, tables, links and headings deeper than the destination
/// keeps. Returns what takes the element's place. A link is numbered exactly when
/// `link_needs_note` selects it; a link with no address or an anchor is its text.
std::vector<DomNode> transform_inline_elements(DomElement element, InlinePassState& state);

/// One line per row (the `tr` elements below the table in document order), cells
/// joined by a tab, rows by a line feed.
std::string table_as_text(const DomElement& table);

/// The texts of a row's `td` and `th` children, white space runs as one space, trimmed.
std::vector<std::string> table_cell_texts(const std::vector<DomNode>& row_children);

}

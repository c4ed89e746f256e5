#pragma once

#include <vector>

#include "conversion/model/model.h"

namespace kavelu::conversion {

/// The inline content of one imported block made fit for Markdown, whose emphasis
/// delimiters neither open before nor close after white space: white space and line
/// breaks at the inner edges of emphasis, strong, strikethrough, superscript and
/// subscript move out in front of or after them, such elements left empty go, and
/// white space and breaks at the content's two ends are trimmed.
void tidy_import_inlines(std::vector<ModelNode>& nodes);

/// Line breaks in `nodes`, also inside its inline elements, turned to spaces, for
/// lines Markdown cannot break: table cells and the headings of `line_breaks_kept`.
void flatten_import_breaks(std::vector<ModelNode>& nodes);

/// Whether Markdown keeps the line breaks of a block with this tag: paragraphs and
/// headings of levels one and two, which it can underline.
bool line_breaks_kept(const ModelTag& tag);

/// Whether imported inline content shows anything: text other than white space, or
/// a picture (which shows without a description).
bool has_import_content(const std::vector<ModelNode>& nodes);

}

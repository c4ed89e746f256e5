#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "conversion/model/model.h"
#include "html/dom.h"

namespace kavelu::conversion {

/// An HTML page taken in as blocks of the conversion model: the body only, through
/// the allow-list sanitiser (`file:` picture sources kept for the picture step to
/// refuse), walked by `html_to_model` from its root, loose inline runs gathered into
/// paragraphs. White space outside code runs together as a page shows it and is
/// trimmed at the ends of paragraphs, headings, items and cells; paragraphs and
/// headings left empty go. Fails with "backend.limit" (subject "backend.depth",
/// limit "128") for deeper nesting, however deep.
Result<std::vector<ModelNode>> import_html(std::string_view html, std::vector<LocalizedMessage>& warnings);

/// The same for raw HTML written in a Markdown document, whose pictures may only be
/// web, relative or `data:` ones.
Result<std::vector<ModelNode>> import_html_block(std::string_view html, std::vector<LocalizedMessage>& warnings);

/// The same for a fragment that stands inside a line of text: only inline nodes, the
/// content of blocks taken inline; its white space kept but for a lone space.
Result<std::vector<ModelNode>> import_inline_html(std::string_view html, std::vector<LocalizedMessage>& warnings);

/// The model nodes of an element's content, `depth` counting the element levels
/// above it (0 for the root): paragraphs, headings 1 to 6, quotes, lists (an ordered
/// one from its `start`, a decimal number of at most nine digits, else 1) with their
/// items, emphasis, strong, strikethrough, superscript, subscript, highlight, links
/// with a `href`, pictures with a `src`, inline code, breaks, rules, task boxes (an
/// `input` of `type` "checkbox"), code blocks from `pre` with the language of a
/// "language-" class of its `code`, and tables squared to their first row (the head),
/// its cells' `align` giving the alignment, every row of another length adding
/// "backend.mergedTable". `div`, `section` and `article` gather their loose inline
/// runs into paragraphs; any other element gives its content. The result always has
/// a shape Markdown can write: blocks met inside a line give their content inline, a
/// list holds only items. Fails with "backend.limit" (subject "backend.depth", limit
/// "128") when `depth` exceeds 128.
Result<std::vector<ModelNode>> html_to_model(const html::Node& element, std::size_t depth,
                                             std::vector<LocalizedMessage>& warnings);

/// Every paragraph of the list replaced, in place, by its children.
std::vector<ModelNode> unwrap_paragraphs(std::vector<ModelNode> nodes);

/// An element's attribute, or the empty text when it has none of that name.
std::string attribute_or_empty(const html::Node& element, std::string_view name);

/// Only the table-head and table-row elements of the list, in order.
std::vector<ModelNode> collect_import_nodes(std::vector<ModelNode> nodes);

}

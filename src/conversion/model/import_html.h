#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "conversion/model/model.h"

namespace kavelu::conversion {

/// The model nodes of an HTML fragment, sanitised: paragraphs, headings, quotes, code
/// with its language, lists with their first number and task boxes, tables with their
/// alignment, links, pictures and emphasis; loose inline runs become paragraphs.
/// Fails with the HTML parser's nesting error.
Result<std::vector<ModelNode>> import_html(std::string_view html, std::vector<LocalizedMessage>& warnings);

/// The same for a fragment that stands inside a line of text: only inline nodes, the
/// content of blocks taken inline.
Result<std::vector<ModelNode>> import_inline_html(std::string_view html, std::vector<LocalizedMessage>& warnings);

}

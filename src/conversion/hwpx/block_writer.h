#pragma once

#include <span>
#include <vector>

#include "base/result.h"
#include "conversion/hwpx/writer_context.h"

namespace kavelu::conversion {

/// The body paragraphs of model blocks, in document order: paragraphs, headings (the
/// title in title mode), quotes, lists seven deep with their bullets and numberings,
/// code lines, rules and tables, interning what they need. An eighth nested list
/// fails with "backend.limit" (subject "backend.depth", "7 (HWPX)"); the first error
/// ends the call and drops its paragraphs.
Result<std::vector<HwpxParagraph>> hwpx_blocks(HwpxWriterContext& writer, std::span<const ModelNode> blocks,
                                               const HwpxBlockContext& context);

/// Appends one `hp:p` of the given id, property and style holding the runs, or the
/// empty run when there are none.
void append_hwpx_paragraph(std::string& out, std::uint64_t id, std::uint64_t para_pr, std::uint64_t style,
                           std::string_view runs);

/// The paragraph property of a code block's lines at a list depth.
HwpxParaProperty hwpx_code_para_property(std::uint64_t depth);

/// The run a paragraph without content holds.
inline constexpr std::string_view HwpxEmptyRun = R"(<hp:run charPrIDRef="0"><hp:t/></hp:run>)";

}

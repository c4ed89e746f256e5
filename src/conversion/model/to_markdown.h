#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "conversion/model/model.h"
#include "markdown/markdown_writer.h"

namespace kavelu::conversion {

/// The model written as Markdown: "*" bullets, every ordered item with its list's
/// first number, four-backtick fences, "---" rules, two-space hard breaks, HTML
/// superscripts and subscripts, reference links with their definitions at the end;
/// the text ends with one line feed. A node the writer cannot place (an item outside
/// a list, a block inside a line) fails with an `Invalid` error.
Result<std::string> model_to_markdown(const ConversionModel& model);

/// The same with the writer set as the caller asks; ends with one line feed.
Result<std::string> model_to_markdown(const ConversionModel& model, const markdown::WriterSettings& settings);

/// Joins each emphasis, strong or strikethrough element into the one of its kind right
/// before it, so that "*a**b*" is not written for two runs.
std::vector<ModelNode> merge_adjacent_emphasis(const std::vector<ModelNode>& nodes);

}

#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "conversion/model/model.h"
#include "markdown/options.h"

namespace kavelu::conversion {

/// The deepest nesting of Markdown elements a model may have.
constexpr size_t model_depth_limit = 128;

/// The parser extensions a model is read with.
constexpr markdown::Option model_options = markdown::Option::Tables | markdown::Option::Footnotes
    | markdown::Option::Strikethrough | markdown::Option::TaskLists | markdown::Option::YamlStyleMetadataBlocks
    | markdown::Option::PlusesDelimitedMetadataBlocks | markdown::Option::Math | markdown::Option::GithubAlerts;

/// Reads a document's Markdown into its model: the "[toc]" paragraph as the marker,
/// math between backslash brackets, raw HTML sanitised (an HTML block, all its lines,
/// is one fragment and each inline tag another; one "backend.htmlSanitized" warning
/// per fragment), "<br>" as hard breaks, highlight marks and unique heading
/// anchors; front matter is left out. Nesting of 128 elements fails with
/// "backend.limit", subject "backend.depth".
Result<ConversionModel> parse_conversion_model(std::string_view text, std::vector<LocalizedMessage>& warnings);

/// Whether an HTML fragment is a line-break tag: "<br>", "<BR/>", " <br /> " …
bool is_break_tag(std::string_view html);

}

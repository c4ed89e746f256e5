#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace kavelu::markdown {

/// Byte ranges [start, end) of image link targets in a Markdown text, each with the
/// destination the parser reads there (escapes resolved, angle brackets removed).
using ImageTargets = std::map<std::pair<std::size_t, std::size_t>, std::string>;

/// Every target of an image that is not on the web ("http:", "https:", "data:"),
/// found as the parser sees images (never inside code or math): an inline image's own
/// target, or the target of the definition a reference image uses (once, however
/// many images use it). The text is not changed. "backend.updateImagePath" when a
/// target cannot be located exactly.
Result<ImageTargets> find_image_targets(std::string_view text);

}

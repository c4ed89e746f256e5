#pragma once

#include <string>
#include <string_view>

#include "conversion/model/model.h"

namespace kavelu::conversion {

enum class Direction { None, LeftToRight, RightToLeft };

/// The direction of a text's first letter (an ASCII letter, or an Alphabetic
/// character from U+00AA on): right to left for the Hebrew, Arabic and other
/// right-to-left blocks, left to right for any other letter, none without a letter.
Direction first_strong_direction(std::string_view text);

/// The model written as HTML with its direction marks: every paragraph, heading, item
/// and cell takes `dir="auto"`; one without a letter of its own follows the nearest
/// block with one (only right to left is written); code runs left to right; a table
/// whose first letter is right to left is set so. Cannot fail.
std::string add_direction_attributes(const ConversionModel& model);

/// The standard HTML rendering of nodes: every text escaped, HTML leaves as they stand.
std::string render_events_html(const std::vector<ModelNode>& nodes);

}

#pragma once

#include <string_view>

#include "text/white_space.h"

namespace kavelu::ai {

/// The text without leading and trailing Unicode white space.
using text::trim_white_space;
/// U+0000 to U+001F or U+007F to U+009F anywhere in the text.
bool has_control_character(std::string_view text);
/// Unicode scalar values in a UTF-8 text.
std::size_t count_scalars(std::string_view text);

}

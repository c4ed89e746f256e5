#pragma once

#include <string_view>

namespace kavelu::themes {

/// Whether a text, trimmed of white space, is a colour a theme or a page may carry:
/// "#" and 3, 4, 6 or 8 hex digits; "rgb(", "rgba(", "hsl(" or "hsla(" (lower case),
/// at most 64 bytes of digits, spaces and ".,%/", then ")"; "transparent";
/// "currentColor". Nothing else, named colours included, so such a value can never
/// name a function, a variable or a second declaration.
bool is_css_color(std::string_view text);

/// Whether a text is a font-family list a theme may name: 1 to 200 bytes of Unicode
/// letters and digits, spaces and the characters , ' " - _.
bool is_font_family_list(std::string_view text);

/// The text without the white space at either end.
std::string_view trim_css_space(std::string_view text);

}

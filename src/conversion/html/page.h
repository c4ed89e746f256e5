#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "conversion/model/model.h"
#include "themes/color_check.h"

namespace kavelu::conversion {

/// The one colour check of themes and pages.
using themes::is_css_color;

/// The `:root` rule of the page's 25 colours: the palette's value where it is a colour,
/// else the built-in one. Other palette keys are ignored.
std::string palette_root_css(const std::map<std::string, std::string>& palette);

/// The page style sheet: colours, the spacing step (the default step for one out of
/// range), the base sheet, the language sheet and the front end's style text.
std::string export_page_css(const std::map<std::string, std::string>& palette, std::uint8_t spacing,
                            std::string_view style_text);

/// The standalone page of a model after its body passes: one line of HTML with its
/// own style sheet and a policy that allows no script, no network and only embedded
/// pictures, local files, inline styles and embedded fonts. A style text holding "</"
/// is dropped whole. The page's title is `title`, "Kavelu" when that is empty.
/// Cannot fail; the same input always gives the same bytes.
std::string render_html_document(const ConversionModel& model, const std::map<std::string, std::string>& palette,
                                 std::uint8_t spacing, bool heading_rules, std::string_view style_text,
                                 std::string_view lang, std::string_view title = {});

/// The page with the built-in colours, whatever the window's theme.
std::string render_html_without_palette(const ConversionModel& model, std::uint8_t spacing, bool heading_rules,
                                        std::string_view style_text, std::string_view lang);

/// The fixed part of the page style sheet.
std::string_view base_style_sheet();

}

#pragma once

#include <string_view>

#include <pugixml.hpp>

#include "conversion/template/resolve_template.h"

namespace kavelu::conversion {

/// Appends to `styles` (a `w:styles` element) the paragraph style of one heading level
/// (1 to 6) or of the title (level 1): size, fonts, colour, emphasis, alignment,
/// outline level and heading spacing, from `style` where there is one and from the
/// defaults of a heading where there is not. Returns the new `w:style`.
pugi::xml_node docx_template_styles(pugi::xml_node styles, std::string_view id, std::string_view name,
                                    const ResolvedTemplate& resolved, const HeadingStyle* style, unsigned level);

/// Appends Word's run fonts (`w:rFonts`) for `fonts` to a `w:rPr`: the Latin name in
/// `w:ascii` and `w:hAnsi`, the East Asian one in `w:eastAsia`, the complex-script one
/// in `w:cs`; a script without a name leaves its slots out, the theme slots are never
/// set. Returns the new element.
pugi::xml_node template_run_properties(pugi::xml_node run_properties, const Fonts& fonts);

/// The `w:jc` value of an alignment; none for start.
const char* word_alignment(Align align);

/// The size in half-points of a heading level (1 to 6) over the resolved body size,
/// or of the style's own size where it gives one.
std::uint64_t heading_half_points(const ResolvedTemplate& resolved, const HeadingStyle* style, unsigned level);

}

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publish/dom.h"
#include "publish/inline/values.h"

namespace kavelu::publish {

/// A style sheet reduced to plain rules an inliner can apply.
struct FlattenedStylesheet {
    /// Rules one after another: the selectors joined by ",", then "{", the
    /// declarations as `style_to_string` writes them, "}".
    std::string css;
    /// Selectors of rules that apply to the page but are not carried in `css`
    /// (pseudo-classes and pseudo-elements, media blocks), once each, in order found.
    std::vector<std::string> lost_selectors;
    /// The resolved custom properties of the `:root` rules.
    CssVariables variables;
};

/// Flattens `css` for the article HTML (a fragment) in the document language `lang`:
/// comments out, custom properties and calc() resolved, :is()/:where()/:lang()
/// expanded, the font shorthand and logical properties mapped for the page direction,
/// a fixed list of print and layout declarations dropped; rules with interactive or
/// generated parts and rules of media blocks are set aside and their selectors
/// reported when they match the page; print-only media blocks are skipped. Never fails.
FlattenedStylesheet flatten_stylesheet(std::string_view css, std::string_view lang, std::string_view article_html);

/// The declarations a `font` shorthand stands for (a single `font` when it has no
/// size): style, weight and variant tokens before the size, then size, line height
/// and family, then "normal" for each of style, variant, weight and line height the
/// shorthand did not name, since a browser resets those too.
StyleDeclarations expand_font_shorthand(std::string_view value);

/// A property name with "inline-start"/"inline-end" mapped to left or right by the
/// page direction, "block-start"/"block-end" to top and bottom.
std::string map_logical_property(std::string_view property, bool right_to_left);

/// Whether a declaration is one the flat sheet leaves out (print and page layout
/// settings a web editor cannot keep).
bool is_dropped_declaration(const StyleDeclaration& declaration);

}

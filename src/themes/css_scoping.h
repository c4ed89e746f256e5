#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kavelu::themes {

/// The properties a theme's style sheet may set: type and box, nothing that places,
/// loads or scripts, and no custom property (the colours come from the manifest).
inline constexpr std::array<std::string_view, 66> ThemeProperties {
    "color", "background", "background-color", "font", "font-family", "font-size", "font-style", "font-weight",
    "font-variant", "font-feature-settings", "font-variant-numeric", "line-height", "letter-spacing",
    "word-spacing", "text-align", "text-decoration", "text-decoration-color", "text-decoration-thickness",
    "text-indent", "text-transform", "text-underline-offset", "text-shadow", "white-space", "word-break",
    "overflow-wrap", "hyphens", "quotes", "margin", "margin-top", "margin-bottom", "margin-left", "margin-right",
    "margin-block", "margin-inline", "padding", "padding-top", "padding-bottom", "padding-left", "padding-right",
    "padding-block", "padding-inline", "border", "border-top", "border-bottom", "border-left", "border-right",
    "border-color", "border-width", "border-style", "border-radius", "border-inline-start", "border-collapse",
    "border-spacing", "box-shadow", "outline", "opacity", "max-width", "min-width", "width", "list-style",
    "list-style-type", "list-style-position", "vertical-align", "counter-reset", "counter-increment", "content",
};

/// Fragments that never reach the page in a selector or a value, compared with the
/// text in ASCII lower case: everything that loads, scripts or imports.
inline constexpr std::array<std::string_view, 7> RefusedFragments {
    "url(", "src(", "image-set", "expression", "javascript:", "@import", "</style",
};

/// A theme's style sheet rewritten for its own writing surface only: plain style rules
/// with simple selectors, each selector put under "[data-theme='ID'] .ProseMirror ",
/// and declarations of `ThemeProperties` whose values load nothing and cannot leave
/// their declaration. Comments, at-rules, refused rules and declarations are dropped;
/// an unclosed comment or block drops the rest. Each kept rule is written as the
/// selectors, " {", one line per declaration ("  property: value;") and "}", each on
/// its own line; a run of white space inside a selector or value becomes one space. `id` must be a theme id (letters, digits, "-", "_"). Never fails.
std::string scope_theme_css(std::string_view sheet, std::string_view id);

}

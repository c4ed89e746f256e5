#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "publish/dom.h"
#include "publish/inline/selector.h"
#include "publish/preset.h"

namespace kavelu::publish {

/// The rules of a style sheet ready to be applied to trees: each selector filed under
/// the id, class or tag its subject compound needs (or under none), so an element is
/// tried only against the rules that can match it.
class StyleCascade {
public:
    /// The style rules at the top level of `css`; at-rules are not read. A rule whose
    /// selector list does not parse is left out, as a browser leaves it out.
    explicit StyleCascade(std::string_view css);
    /// As above, and the rules of `@media` blocks whose query holds for a screen of
    /// `viewport_width` CSS pixels ("all", "screen", "min-width", "max-width" …).
    StyleCascade(std::string_view css, double viewport_width);
    ~StyleCascade();
    StyleCascade(StyleCascade&&) noexcept;

    /// Writes into every element of the tree its cascaded declarations, compact: one
    /// per property, the winner by importance (`!important` over normal, the
    /// element's own `style` over sheet rules within each), then specificity, then
    /// source order; ordered by that rank, so later shorthands and longhands keep
    /// their effect. The `!important` text stays in a value. Elements nothing applies
    /// to are left as they are.
    void apply(DomElement& root, bool quirks = false) const;
    void apply(std::vector<DomNode>& roots, bool quirks = false) const;

    std::size_t rule_count() const;

private:
    struct Rules;
    void apply_tree(const SelectorTree& tree) const;
    std::unique_ptr<Rules> m_rules;
};

/// Whether a media query list holds for a screen `viewport_width` pixels wide.
bool css_media_holds(std::string_view query, double viewport_width);

/// The article HTML with the flat style sheet (and the article's own `style`
/// elements) written into each element's `style`, `style` and `link` elements left
/// out, classes and ids kept; font sizes and em/rem lengths made absolute in points;
/// the text properties of `html`, `body` and `article` copied onto the top-level
/// blocks; font families dropped for the "system" fonts. The sheet never goes through
/// the HTML parser, so no text of it can end its element early. With the preset's
/// `inline_styles` off, only the parsed article.
Result<std::vector<DomNode>> inline_stylesheet(std::string_view article_html, std::string_view flat_css, std::string_view lang,
                                               const Preset& preset);

/// Makes every `font-size` absolute in points and rewrites `em`/`rem` lengths of the
/// other declarations (not `content`, `font-family`), down the tree.
void resolve_relative_font_sizes(std::vector<DomNode>& nodes, double parent_points, double root_points);

/// Every `em` and `rem` length of a value in points for the element's size and the
/// root size.
std::string convert_em_units(std::string_view value, double element_points, double root_points);

/// Removes the element's `font-family` unless it names monospace.
void drop_font_family(DomElement& element);

}

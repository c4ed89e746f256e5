/*
 * Turns a style sheet into flat rules and notes the selectors it had to set aside. Two passes go
 * over the parsed items: the first gathers custom properties from ":root" rules and resolves them
 * against each other, the second rewrites the declarations of plain rules with those values.
 * Selectors are then sorted one by one, plain ones into the output text and those with pseudo
 * parts to a test against the article. Media blocks add no rules to the output and are only tested
 * the same way. The article is parsed at most once, when the first test needs it.
 */
#include "publish/inline/flatten.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "conversion/html/direction.h"
#include "publish/dom_helpers.h"
#include "publish/inline/css_text.h"
#include "publish/inline/selector.h"

namespace kavelu::publish {

namespace {

// The article's text without its tags (entities as they stand): the regular
// expression "<[^>]*>" removed, written out as a scan.
std::string flatten_text_without_tags(std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        // A "<" with no ">" after it is ordinary text and is copied, so "a < b" comes through
        // whole while "x<b>y" becomes "xy".
        if (html[i] == '<') {
            std::size_t close = html.find('>', i + 1);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        out += html[i++];
    }
    return out;
}

bool flatten_is_custom_property(std::string_view property) { return property.size() >= 2 && property.starts_with("--"); }

bool flatten_is_root_rule(std::string_view selector)
{
    // One piece equal to ":root" is enough, so ":root, .dark" counts. The comparison is exact, so
    // ":root.dark" does not, and its custom properties stay out of the variables.
    for (std::string_view piece : split_top_level(selector, ','))
        if (piece == ":root")
            return true;
    return false;
}

bool flatten_digit(char c) { return c >= '0' && c <= '9'; }

bool flatten_is_size_token(std::string_view token)
{
    static constexpr std::array<std::string_view, 9> Keywords {
        "small", "large", "medium", "larger", "x-small", "x-large", "smaller", "xx-small", "xx-large",
    };
    if (std::find(Keywords.begin(), Keywords.end(), token) != Keywords.end())
        return true;
    if (token.empty() || !(token[0] == '.' || flatten_digit(token[0])))
        return false;
    // Three bare digits are a font weight: "700" is refused here, while "1em", also three
    // characters long, passes because not all of them are digits. A line height may hang on, as in
    // "16px/1.5", since only the first character is tested.
    bool weight = token.size() == 3 && std::all_of(token.begin(), token.end(), flatten_digit);
    return !weight;
}

// The page document that selector tests run on, parsed on the first test.
class FlattenPage {
public:
    // Only a view is kept, so the article text must stay alive until the first call of tree().
    explicit FlattenPage(std::string_view article_html)
        : m_html(article_html)
    {
    }

    // The wrapper elements let selectors that start at html, body or article match a mere
    // fragment. They add 21 and 24 characters, 45 in all, which the 48 reserved cover.
    const SelectorTree& tree()
    {
        if (!m_tree) {
            std::string text;
            text.reserve(m_html.size() + 48);
            text += "<html><body><article>";
            text += m_html;
            text += "</article></body></html>";
            m_page = std::make_unique<ParsedDocument>(parse_html_document(text));
            m_tree = std::make_unique<SelectorTree>(m_page->html);
        }
        return *m_tree;
    }

private:
    std::string_view m_html;
    std::unique_ptr<ParsedDocument> m_page;
    // Declared after m_page so that it is destroyed first: the entries of the tree point at
    // elements of that document.
    std::unique_ptr<SelectorTree> m_tree;
};

// The selectors of a rule's prelude as the flattening reads them: cut at ",", each
// expanded, :lang() resolved (those that cannot match the language left out).
template<typename Each>
void flatten_each_selector(std::string_view prelude, std::string_view lang, Each&& each)
{
    // One written selector can lead to several calls or to none, so a callback must not count on
    // one call for each comma-separated piece.
    for (std::string_view piece : split_top_level(prelude, ','))
        for (std::string& expanded : expand_is_where(piece))
            if (auto rewritten = rewrite_lang_pseudo(expanded, lang))
                each(std::move(*rewritten));
}

void flatten_media_block(std::string_view block, std::string_view lang, FlattenPage& page, std::vector<std::string>& lost)
{
    // Plain rules alone are looked at here; at-rules nested in the block are passed over.
    for (const CssItem& item : parse_css_rules(block)) {
        const CssRule* rule = std::get_if<CssRule>(&item);
        if (!rule)
            continue;
        flatten_each_selector(rule->selector, lang, [&](std::string selector) {
            if (strip_pseudo_classes(selector)) {
                selector_matches_any(page.tree(), selector, lost);
                return;
            }
            // Tested before the page is searched, which keeps the list free of duplicates and
            // saves a walk over the whole tree for a selector already reported.
            if (std::find(lost.begin(), lost.end(), selector) != lost.end())
                return;
            auto list = parse_selector_list(selector);
            if (!list)
                return;
            SelectorMatcher matcher(page.tree());
            // One matching element is proof enough. The return leaves just the callback, so the
            // other selectors of the rule are still tested.
            for (std::uint32_t i = 0; i < matcher.tree().size(); ++i)
                if (matcher.matches(*list, i)) {
                    lost.push_back(std::move(selector));
                    return;
                }
        });
    }
}

}

StyleDeclarations expand_font_shorthand(std::string_view value)
{
    std::vector<std::string_view> tokens = split_top_level(value, ' ');
    // The first size token splits the shorthand. "italic 700 16px/1.5 Georgia, serif" gives
    // font-style italic and font-weight 700 from the tokens before it, font-size 16px and
    // line-height 1.5 from the token itself, and the family from the rest; the last loop then adds
    // font-variant normal.
    auto size = std::find_if(tokens.begin(), tokens.end(), flatten_is_size_token);
    if (size == tokens.end())
        return { { "font", std::string(value) } };
    StyleDeclarations out;
    // A "normal" before the size matches none of the branches, because it does not say which
    // property it means; the reset loop below supplies it.
    for (auto it = tokens.begin(); it != size; ++it) {
        std::string_view t = *it;
        bool digits = t.size() == 3 && std::all_of(t.begin(), t.end(), flatten_digit);
        if (digits || t == "bold" || t == "bolder" || t == "lighter")
            out.push_back({ "font-weight", std::string(t) });
        else if (t == "italic" || t == "oblique")
            out.push_back({ "font-style", std::string(t) });
        else if (t == "small-caps")
            out.push_back({ "font-variant", std::string(t) });
    }
    std::string_view size_token = *size;
    std::size_t slash = size_token.find('/');
    // Without a slash the position is npos, and substr then takes the whole token.
    out.push_back({ "font-size", std::string(size_token.substr(0, slash)) });
    if (slash != std::string_view::npos && slash + 1 < size_token.size())
        out.push_back({ "line-height", std::string(size_token.substr(slash + 1)) });
    std::string family;
    for (auto it = size + 1; it != tokens.end(); ++it) {
        if (!family.empty())
            family += ' ';
        family.append(*it);
    }
    if (!family.empty())
        out.push_back({ "font-family", std::move(family) });
    for (std::string_view reset : { "font-style", "font-variant", "font-weight", "line-height" }) {
        bool named = std::any_of(out.begin(), out.end(), [reset](const StyleDeclaration& d) { return d.property == reset; });
        if (!named)
            out.push_back({ std::string(reset), "normal" });
    }
    return out;
}

std::string map_logical_property(std::string_view property, bool right_to_left)
{
    std::string name(property);
    const std::pair<std::string_view, std::string_view> mapping[] = {
        { "inline-start", right_to_left ? "right" : "left" },
        { "inline-end", right_to_left ? "left" : "right" },
        { "block-start", "top" },
        { "block-end", "bottom" },
    };
    // Replaces inside the name, so longer names work too: "margin-inline-start" becomes
    // "margin-left", or "margin-right" on a right-to-left page, and "border-block-end-color"
    // becomes "border-bottom-color". The search goes on behind the inserted word.
    for (const auto& [from, to] : mapping)
        for (std::size_t at = name.find(from); at != std::string::npos; at = name.find(from, at + to.size()))
            name.replace(at, from.size(), to);
    return name;
}

bool is_dropped_declaration(const StyleDeclaration& d)
{
    struct Dropped {
        std::string_view property;
        std::string_view value; // empty: always
    };
    static constexpr Dropped Table[] = {
        { "widows", "" }, { "orphans", "" }, { "hyphens", "manual" }, { "-webkit-hyphens", "manual" },
        { "display", "table-header-group" }, { "box-sizing", "" }, { "object-fit", "" }, { "line-break", "" },
        { "word-break", "normal" }, { "break-after", "" }, { "break-before", "" }, { "break-inside", "" },
        { "page-break-after", "" }, { "page-break-before", "" }, { "page-break-inside", "" },
        { "unicode-bidi", "" }, { "color-scheme", "" }, { "table-layout", "auto" }, { "text-spacing-trim", "" },
        { "print-color-adjust", "" }, { "-webkit-print-color-adjust", "" }, { "hanging-punctuation", "" },
        { "font-variant-numeric", "proportional-nums" },
    };
    // The first row with the property decides, so a property may have just one row. "display" is
    // dropped for "table-header-group" but kept for "block".
    for (const auto& entry : Table)
        if (entry.property == d.property)
            return entry.value.empty() || entry.value == d.value;
    return false;
}

FlattenedStylesheet flatten_stylesheet(std::string_view css, std::string_view lang, std::string_view article_html)
{
    FlattenedStylesheet out;
    // Tags have to go first, or the Latin letters of a tag name would count as the first strong
    // characters and make a right-to-left article look left-to-right.
    bool right_to_left = conversion::first_strong_direction(flatten_text_without_tags(article_html))
        == conversion::Direction::RightToLeft;
    std::string text = remove_css_comments(css);
    std::vector<CssItem> items = parse_css_rules(text);

    CssVariables raw;
    // Runs over the whole sheet before any rule is rewritten, so a rule can use a variable that a
    // later ":root" defines. When a name is declared twice, the later value replaces the earlier
    // one.
    for (const CssItem& item : items) {
        const CssRule* rule = std::get_if<CssRule>(&item);
        if (!rule || !flatten_is_root_rule(rule->selector))
            continue;
        for (auto& d : parse_style_attribute(css_without_nested_rules(rule->body)))
            if (flatten_is_custom_property(d.property))
                raw[d.property] = std::move(d.value);
    }
    // Substitution reads the raw values, not the finished ones, so variables may refer to each
    // other whatever their order. A variable that cannot be resolved is left out.
    for (const auto& [name, value] : raw)
        if (auto substituted = substitute_css_vars(value, raw, 0))
            out.variables.emplace(name, evaluate_css_value(*substituted));

    FlattenPage page(article_html);
    for (const CssItem& item : items) {
        if (const CssAtRule* at = std::get_if<CssAtRule>(&item)) {
            // Other at-rules, and media rules without a block, leave no trace in the result, not
            // even in lost_selectors.
            if (at->name != "media" || !at->block)
                continue;
            // A plain text test: "print" is skipped, while "screen, print" is examined because it
            // also names the screen.
            bool print_only = at->prelude.find("print") != std::string_view::npos
                && at->prelude.find("screen") == std::string_view::npos;
            if (!print_only)
                flatten_media_block(*at->block, lang, page, out.lost_selectors);
            continue;
        }
        const CssRule& rule = std::get<CssRule>(item);
        StyleDeclarations declarations;
        for (auto& d : parse_style_attribute(css_without_nested_rules(rule.body))) {
            if (flatten_is_custom_property(d.property))
                continue;
            auto substituted = substitute_css_vars(d.value, out.variables, 0);
            if (!substituted)
                continue;
            std::string value = evaluate_css_value(*substituted);
            StyleDeclarations produced;
            if (d.property == "font")
                produced = expand_font_shorthand(value);
            else
                produced.push_back({ map_logical_property(d.property, right_to_left), std::move(value) });
            // Filtering comes after expansion and mapping, so the table is compared with the final
            // property names and resolved values.
            for (auto& p : produced)
                if (!is_dropped_declaration(p))
                    declarations.push_back(std::move(p));
        }
        if (declarations.empty())
            continue;
        // A pseudo-element rule with "content: none" produces nothing visible, so its selectors
        // are not reported as lost.
        bool hides_generated = std::any_of(declarations.begin(), declarations.end(), [](const StyleDeclaration& d) {
            return d.property == "content" && d.value == "none";
        });
        // A rule that does nothing but set "font-style: normal" is left out for selectors ending
        // in " em", such as "blockquote em", and is not reported as lost either.
        bool only_upright = declarations.size() == 1 && declarations[0].property == "font-style" && declarations[0].value == "normal";
        std::vector<std::string> kept;
        flatten_each_selector(rule.selector, lang, [&](std::string selector) {
            if (only_upright && selector.size() >= 3 && selector.ends_with(" em"))
                return;
            if (!strip_pseudo_classes(selector)) {
                kept.push_back(std::move(selector));
                return;
            }
            if (!hides_generated)
                selector_matches_any(page.tree(), selector, out.lost_selectors);
        });
        // With all selectors set aside or skipped, writing the rule would leave a block with no
        // selector in front of it.
        if (kept.empty())
            continue;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (k)
                out.css += ',';
            out.css += kept[k];
        }
        out.css += '{';
        out.css += style_to_string(declarations);
        out.css += '}';
    }
    return out;
}

}

/*
 * Moves style sheet rules into the style attributes of an article's elements. StyleCascade reads a
 * sheet once into numbered rules and lookup buckets, then for each element of a tree finds the
 * matching rules, ranks their declarations together with the element's own style and writes the
 * winners back. inline_stylesheet builds a whole page around the fragment, runs the cascade on it,
 * copies text properties of the outer elements down to the top-level blocks and converts relative
 * sizes to points. The order matters: sizes can be resolved only after the cascade and the copying
 * have settled each block's declarations.
 */
#include "publish/inline/inliner.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>

#include "conversion/model/walkers.h"
#include "publish/dom_helpers.h"
#include "publish/inline/css_text.h"
#include "publish/inline/values.h"
#include "search/regex.h"

namespace kavelu::publish {

namespace {

char inl_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

void inl_lower_into(std::string_view text, std::string& out)
{
    // Assigning into the caller's string reuses its buffer, which counts in apply_tree, where one
    // key serves for lookup after lookup.
    out.assign(text);
    for (char& c : out)
        c = inl_lower(c);
}

// Whether a declared value ends in "!important" (blanks allowed after the "!").
bool inl_is_important(std::string_view value)
{
    constexpr std::string_view word = "important";
    // The shortest value that can pass is "!important" itself, ten characters; the check also
    // keeps the substr below within the text.
    if (value.size() < word.size() + 1)
        return false;
    std::string_view tail = value.substr(value.size() - word.size());
    for (std::size_t i = 0; i < word.size(); ++i)
        if (inl_lower(tail[i]) != word[i])
            return false;
    std::size_t at = value.size() - word.size();
    while (at > 0 && (value[at - 1] == ' ' || value[at - 1] == '\t' || value[at - 1] == '\n'))
        --at;
    return at > 0 && value[at - 1] == '!';
}

// The transparent hash together with std::equal_to<> lets find take a string_view without building
// a std::string for the lookup. Both are needed for that.
struct InlHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};
using InlBuckets = std::unordered_map<std::string, std::vector<std::uint32_t>, InlHash, std::equal_to<>>;

struct InlDeclaration {
    std::string property;
    std::string value;
    // Used for ranking only. The value keeps its "!important" text, so the word also reaches the
    // written style attribute.
    bool important = false;
};

struct InlSelector {
    ComplexSelector selector;
    // Index into Rules::rules. Selectors of one list share it, which is how apply_tree notices
    // that a rule matched more than once.
    std::uint32_t rule = 0;
};

// The rank of one declaration in the cascade; a higher rank wins.
struct InlRank {
    bool important = false;
    bool own = false; // from the element's `style`
    std::uint32_t specificity = 0;
    std::uint32_t rule = 0;
    std::uint32_t index = 0;
    bool operator<(const InlRank& o) const
    {
        // Fields are compared from left to right: an important rule beats a plain style attribute,
        // but at equal importance the attribute beats any specificity. After that the more
        // specific selector wins, then the later rule, then the later declaration within it.
        return std::tie(important, own, specificity, rule, index) < std::tie(o.important, o.own, o.specificity, o.rule, o.index);
    }
};

struct InlWinner {
    // Both views point into the stored rules or into the parsed style attribute of the current
    // element, so these must outlive the winner.
    std::string_view property;
    std::string_view value;
    InlRank rank;
};

std::string_view inl_trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r' || text.front() == '\f'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' || text.back() == '\f'))
        text.remove_suffix(1);
    return text;
}

// One media query without "," : "[not|only] type [and (feature)]*" or "(feature) and …".
bool inl_media_query_holds(std::string_view query, double width)
{
    // q and the pieces cut from it are views into this string, so it has to live as long as the
    // parsing does.
    std::string lower;
    inl_lower_into(inl_trim(query), lower);
    std::string_view q = lower;
    bool negate = false;
    if (q.starts_with("not ")) {
        negate = true;
        q = inl_trim(q.substr(4));
    } else if (q.starts_with("only ")) {
        q = inl_trim(q.substr(5));
    }
    bool holds = true;
    while (!q.empty()) {
        // Every part is combined with a logical and, so the word itself carries no state and is
        // just stepped over.
        if (q.starts_with("and ") || q.starts_with("and(")) {
            q = inl_trim(q.substr(3));
            continue;
        }
        if (q[0] == '(') {
            std::size_t close = css_matching_paren(q, 0);
            if (close == std::string_view::npos)
                return false;
            std::string_view feature = q.substr(1, close - 1);
            q = inl_trim(q.substr(close + 1));
            std::size_t colon = feature.find(':');
            std::string_view name = inl_trim(feature.substr(0, colon));
            std::string_view value = colon == std::string_view::npos ? std::string_view() : inl_trim(feature.substr(colon + 1));
            // Gives pixels, with em and rem both counted as 16, so "48em" is 768. "48rem" also
            // ends in "em"; the extra test keeps that unit from claiming it. A bare number other
            // than "0" gives nothing, and the feature then does not hold.
            auto length = [&]() -> std::optional<double> {
                for (auto [unit, factor] : { std::pair<std::string_view, double> { "px", 1 }, { "em", 16 }, { "rem", 16 } }) {
                    if (value.ends_with(unit))
                        if (auto n = css_read_number(value.substr(0, value.size() - unit.size())))
                            if (unit != "em" || !value.ends_with("rem"))
                                return *n * factor;
                }
                if (value == "0")
                    return 0;
                return std::nullopt;
            };
            // Both limits are inclusive: at a width of 768, "(min-width: 768px)" and "(max-width:
            // 768px)" hold together.
            if (name == "min-width") {
                auto n = length();
                holds = holds && n && width >= *n;
            } else if (name == "max-width") {
                auto n = length();
                holds = holds && n && width <= *n;
            } else if (name == "prefers-color-scheme") {
                // The answers are fixed to a light page for a reader with no special preferences;
                // "dark" does not hold.
                holds = holds && value == "light";
            } else if (name == "prefers-reduced-motion" || name == "prefers-contrast" || name == "forced-colors") {
                holds = holds && (value == "no-preference" || value == "none");
            } else if (name == "color") {
                holds = holds && value.empty();
            } else {
                // Returns at once instead of clearing holds, so a leading "not" cannot turn an
                // unknown feature into a match.
                return false;
            }
            continue;
        }
        std::size_t end = q.find_first_of(" (");
        std::string_view type = q.substr(0, end);
        q = end == std::string_view::npos ? std::string_view() : inl_trim(q.substr(end));
        // Clears the flag and reads on, because "not print" has to come out true through the
        // negation at the end.
        if (type != "all" && type != "screen")
            holds = false;
    }
    return negate ? !holds : holds;
}

}

bool css_media_holds(std::string_view query, double viewport_width)
{
    // An at-rule with nothing between its name and its block applies unconditionally.
    if (inl_trim(query).empty())
        return true;
    for (std::string_view piece : split_top_level(query, ','))
        if (inl_media_query_holds(piece, viewport_width))
            return true;
    return false;
}

// The store links by index: buckets and the universal list hold positions in selectors, and each
// selector holds a position in rules. Entries are only appended, so these positions stay valid.
struct StyleCascade::Rules {
    std::vector<std::vector<InlDeclaration>> rules;
    std::vector<InlSelector> selectors;
    InlBuckets by_id, by_class, by_tag;
    std::vector<std::uint32_t> universal;

    void add_rule(std::string_view selector_text, std::string_view body)
    {
        auto list = parse_selector_list(selector_text);
        if (!list)
            return;
        std::vector<InlDeclaration> declarations;
        for (auto& d : parse_style_attribute(css_without_nested_rules(body))) {
            // Has to be read before the value is moved away in the next statement.
            bool important = inl_is_important(d.value);
            declarations.push_back({ std::move(d.property), std::move(d.value), important });
        }
        // Leaves before a number is given out, so rules without declarations are neither counted
        // by rule_count nor matched.
        if (declarations.empty())
            return;
        // The position doubles as source order: InlRank compares it to let the later of two
        // equally specific rules win.
        auto rule = std::uint32_t(rules.size());
        rules.push_back(std::move(declarations));
        for (auto& complex : list->selectors) {
            auto index = std::uint32_t(selectors.size());
            // Filed before the push, while the selector still has its content; index is the place
            // it is about to take.
            file(complex, index);
            selectors.push_back({ std::move(complex), rule });
        }
    }

    void add_sheet(std::string_view css, std::optional<double> viewport, int depth = 0)
    {
        for (const CssItem& item : parse_css_rules(css)) {
            if (const CssRule* rule = std::get_if<CssRule>(&item)) {
                add_rule(rule->selector, rule->body);
            } else if (viewport && depth < 8) {
                const CssAtRule& at = std::get<CssAtRule>(item);
                if (at.name == "media" && at.block && css_media_holds(at.prelude, *viewport))
                    add_sheet(*at.block, viewport, depth + 1);
            }
        }
    }

    // Files a selector under the id, a class or the tag of its subject compound.
    void file(const ComplexSelector& selector, std::uint32_t index)
    {
        std::string key;
        const SimpleSelector* id = nullptr;
        const SimpleSelector* cls = nullptr;
        const SimpleSelector* type = nullptr;
        // Each selector lands in one bucket, the narrowest available: "p.note#top" goes under the
        // id alone. The buckets only narrow the choice; the matcher still tests the full selector,
        // including its other compounds.
        for (const auto& s : selector.compounds.front().simples) {
            if (s.kind == SimpleSelector::Kind::Id && !id)
                id = &s;
            else if (s.kind == SimpleSelector::Kind::Class && !cls)
                cls = &s;
            else if (s.kind == SimpleSelector::Kind::Type && !type)
                type = &s;
        }
        if (id) {
            // Quirks mode compares ids and classes without regard to case, so the keys are
            // lower-cased here and in the lookup. This can only add candidates, and the matcher
            // has the final say.
            inl_lower_into(id->name, key);
            by_id[key].push_back(index);
        } else if (cls) {
            inl_lower_into(cls->name, key);
            by_class[key].push_back(index);
        } else if (type) {
            // Stored as the parser gives it, while the lookup uses a lower-case key, so this
            // bucket relies on type names being in lower case.
            by_tag[type->name].push_back(index);
        } else {
            // Selectors with no id, class or type in the subject, such as "[href]", are tested
            // against each element of the tree.
            universal.push_back(index);
        }
    }
};

StyleCascade::StyleCascade(std::string_view css)
    : m_rules(std::make_unique<Rules>())
{
    m_rules->add_sheet(css, std::nullopt);
}

StyleCascade::StyleCascade(std::string_view css, double viewport_width)
    : m_rules(std::make_unique<Rules>())
{
    m_rules->add_sheet(css, viewport_width);
}

// Defaulted here and not in the class because unique_ptr needs the complete Rules type to delete
// it.
StyleCascade::~StyleCascade() = default;
// The moved-from cascade is left with a null m_rules, so it may only be destroyed or, where
// allowed, assigned to; rule_count and apply would dereference null.
StyleCascade::StyleCascade(StyleCascade&&) noexcept = default;

std::size_t StyleCascade::rule_count() const { return m_rules->rules.size(); }

void StyleCascade::apply(DomElement& root, bool quirks) const
{
    SelectorTree tree(root, quirks);
    apply_tree(tree);
}

void StyleCascade::apply(std::vector<DomNode>& roots, bool quirks) const
{
    SelectorTree tree(roots, quirks);
    apply_tree(tree);
}

void StyleCascade::apply_tree(const SelectorTree& tree) const
{
    const Rules& r = *m_rules;
    SelectorMatcher matcher(tree);
    std::vector<std::uint32_t> candidates;
    struct Matched {
        std::uint32_t rule;
        std::uint32_t specificity;
    };
    std::vector<Matched> matched;
    std::vector<InlWinner> winners;
    std::string key;
    std::vector<std::pair<std::uint32_t, std::string>> results;
    auto add_bucket = [&](const InlBuckets& buckets, std::string_view name) {
        inl_lower_into(name, key);
        if (auto found = buckets.find(std::string_view(key)); found != buckets.end())
            candidates.insert(candidates.end(), found->second.begin(), found->second.end());
    };
    // Keeps one winner for each property name, compared as plain text. "margin" and "margin-left"
    // are therefore separate entries, and the order in which they are written settles which one
    // takes effect.
    auto consider = [&](std::string_view property, std::string_view value, const InlRank& rank) {
        for (auto& w : winners)
            if (w.property == property) {
                if (w.rank < rank)
                    w = { property, value, rank };
                return;
            }
        winners.push_back({ property, value, rank });
    };
    for (std::uint32_t i = 0; i < tree.size(); ++i) {
        const auto& e = tree.entry(i);
        candidates.clear();
        if (e.id && !r.by_id.empty())
            add_bucket(r.by_id, *e.id);
        if (!r.by_class.empty())
            for (auto* c = tree.classes_begin(e); c != tree.classes_end(e); ++c)
                add_bucket(r.by_class, *c);
        add_bucket(r.by_tag, e.element->name);
        candidates.insert(candidates.end(), r.universal.begin(), r.universal.end());
        const std::string* own = nullptr;
        // Only the first style attribute counts.
        for (const auto& a : e.element->attributes)
            if (a.name == "style") {
                own = &a.value;
                break;
            }
        matched.clear();
        for (std::uint32_t index : candidates) {
            const InlSelector& s = r.selectors[index];
            if (matcher.matches(s.selector, i))
                matched.push_back({ s.rule, s.selector.specificity });
        }
        // Elements that no rule matches and that have no style of their own are left untouched.
        if (matched.empty() && !own)
            continue;
        // A rule that matches through several of its selectors applies once, with
        // the highest specificity among them.
        std::sort(matched.begin(), matched.end(), [](const Matched& a, const Matched& b) {
            return a.rule != b.rule ? a.rule < b.rule : a.specificity > b.specificity;
        });
        // unique keeps the first entry of each run, which the sort made the most specific: matches
        // of rule 4 with specificity 1 and 10 leave the 10.
        matched.erase(std::unique(matched.begin(), matched.end(), [](const Matched& a, const Matched& b) { return a.rule == b.rule; }),
                      matched.end());
        winners.clear();
        for (const Matched& m : matched) {
            const auto& declarations = r.rules[m.rule];
            for (std::uint32_t k = 0; k < declarations.size(); ++k) {
                const auto& d = declarations[k];
                consider(d.property, d.value, InlRank { d.important, false, m.specificity, m.rule, k });
            }
        }
        // Declared outside the if because winners hold views into these strings until the style
        // text is built.
        StyleDeclarations own_declarations;
        if (own) {
            own_declarations = parse_style_attribute(*own);
            // The tree exposes its elements as const, but both apply overloads received them by
            // non-const reference, so writing through the cast is allowed.
            for (std::uint32_t k = 0; k < own_declarations.size(); ++k) {
                const auto& d = own_declarations[k];
                // The own flag already places these above rules of the same importance, so
                // specificity and rule can stay 0 and only the position within the attribute
                // matters.
                consider(d.property, d.value, InlRank { inl_is_important(d.value), true, 0, 0, k });
            }
        }
        if (winners.empty())
            continue;
        // Weakest first, since a later declaration overrides an earlier one inside a style
        // attribute. If "margin" comes from rule 0 and "margin-left" from an equally specific rule
        // 3, "margin-left" is written last and keeps its effect.
        std::sort(winners.begin(), winners.end(), [](const InlWinner& a, const InlWinner& b) { return a.rank < b.rank; });
        std::string style;
        for (const auto& w : winners) {
            if (!style.empty())
                style += ';';
            style.append(w.property);
            style += ':';
            style.append(w.value);
        }
        results.emplace_back(i, std::move(style));
    }
    // Written only now: the index reads the attributes while it matches.
    for (auto& [index, style] : results)
        set_attribute(const_cast<DomElement&>(*tree.entry(index).element), "style", std::move(style));
}

namespace {

// The text properties that pass from `html`, `body` and `article` to the blocks.
constexpr std::array<std::string_view, 18> InheritedProperties {
    "color", "hyphens", "font-size", "font-style", "text-align", "word-break", "line-break", "font-family",
    "font-weight", "line-height", "font-variant", "word-spacing", "text-justify", "overflow-wrap",
    "letter-spacing", "-webkit-hyphens", "font-variant-numeric", "font-variant-ligatures",
};

bool inl_is_inherited(std::string_view property)
{
    return std::find(InheritedProperties.begin(), InheritedProperties.end(), property) != InheritedProperties.end();
}

// Collects the text of every `style` element, its comments left out (the sheet
// reader does not know them: a quote in one would run on into the rules after it),
// and takes `style` and `link` elements out of the tree.
void inl_take_style_elements(std::vector<DomNode>& nodes, std::string& css)
{
    std::erase_if(nodes, [&](DomNode& node) {
        DomElement* element = node.element();
        if (!element)
            return false;
        if (element->name == "style") {
            for (const DomNode& child : element->children)
                if (const std::string* text = child.text()) {
                    // The line break keeps the end of one sheet from running into the start of the
                    // next.
                    css += '\n';
                    css += remove_css_comments(*text);
                }
            return true;
        }
        if (element->name == "link")
            return true;
        inl_take_style_elements(element->children, css);
        return false;
    });
}

const search::Regex* inl_em_pattern()
{
    // Compiled once, on first use. Group 1 is the start of the value or a separator, so digits
    // inside a name such as "x2em" are not taken for a length; groups 2 and 3 are the number and
    // the unit.
    static const auto compiled = search::Regex::compile(R"((^|[\s,(/])(-?\d*\.?\d+)(rem|em)\b)");
    return compiled ? &*compiled : nullptr;
}

}

std::string convert_em_units(std::string_view value, double element_points, double root_points)
{
    // Covers "rem" as well, and spares values without either unit the regular expression.
    if (value.find("em") == std::string_view::npos)
        return std::string(value);
    const search::Regex* pattern = inl_em_pattern();
    if (!pattern)
        return std::string(value);
    std::string out;
    std::size_t from = 0;
    std::size_t at = 0;
    while (at <= value.size()) {
        auto found = pattern->find(value, at);
        if (!found || !*found)
            break;
        const auto& m = **found;
        auto group = [&](std::size_t n) {
            // A group that took no part in the match has npos as its start and is returned as
            // empty text.
            auto [b, e] = m.groups[n];
            return b == search::RegexMatch::npos ? std::string_view() : value.substr(b, e - b);
        };
        out.append(value.substr(from, m.begin - from));
        // The separator belongs to the match and must be written back, or "0 1em" would lose its
        // blank. With 10 points for the element and 12 for the root, "1em 2rem" becomes "10pt
        // 24pt".
        out.append(group(1));
        double number = css_read_number(group(2)).value_or(0);
        double factor = group(3) == "rem" ? root_points : element_points;
        out += format_css_number(number * factor);
        out += "pt";
        from = m.end;
        // Moves on by at least one position, so an empty match could not hold the loop in place.
        at = m.end > m.begin ? m.end : m.end + 1;
    }
    out.append(value.substr(std::min(from, value.size())));
    return out;
}

void resolve_relative_font_sizes(std::vector<DomNode>& nodes, double parent_points, double root_points)
{
    for (DomNode& node : nodes) {
        DomElement* element = node.element();
        if (!element)
            continue;
        StyleDeclarations declarations = style_declarations(*element);
        // An element without a usable font-size passes on the size of its parent.
        double size = parent_points;
        for (auto& d : declarations)
            if (d.property == "font-size") {
                // font-size is relative to the parent, while em in other properties refers to the
                // element itself. That is why it gets a loop of its own first: with a parent of 12
                // points, "margin:1em;font-size:1.5em" gives 18pt for both, though the margin
                // stands first.
                if (auto points = convert_css_length(d.value, parent_points, root_points)) {
                    d.value = format_css_number(*points) + "pt";
                    size = *points;
                }
                break;
            }
        for (auto& d : declarations)
            if (d.property != "content" && d.property != "font-size" && d.property != "font-family")
                d.value = convert_em_units(d.value, size, root_points);
        // Keeps elements that had no style attribute from being given one.
        if (attribute_value(*element, "style"))
            set_style_declarations(*element, declarations);
        // The resolved size becomes the parent size one level down, so nested "2em" multiplies:
        // 12, 24, 48.
        resolve_relative_font_sizes(element->children, size, root_points);
    }
}

void drop_font_family(DomElement& element)
{
    auto family = style_property(element, "font-family");
    // A family list that mentions monospace is kept, so code stays in a fixed-width face.
    if (family && family->find("monospace") == std::string::npos)
        remove_style_property(element, "font-family");
}

Result<std::vector<DomNode>> inline_stylesheet(std::string_view article_html, std::string_view flat_css, std::string_view lang,
                                               const Preset& preset)
{
    // With inlining off, the sheet and the language are not used, and the fragment's own style
    // elements stay in it.
    if (!preset.inline_styles)
        return parse_html_fragment(article_html);
    std::string document;
    document.reserve(article_html.size() + lang.size() + 128);
    // The doctype keeps the parser out of quirks mode. lang is escaped because it goes inside a
    // quoted attribute, where a quote would end it early.
    document += "<!doctype html><html lang=\"";
    conversion::escape_html(lang, document);
    document += "\"><head></head><body><article>";
    document += article_html;
    document += "</article></body></html>";
    ParsedDocument page = parse_html_document(document);

    std::string css(flat_css);
    // Must come before the cascade. The article's own sheets are appended behind flat_css, so at
    // equal importance and specificity their rules win as the later ones.
    inl_take_style_elements(page.html.children, css);
    StyleCascade(css).apply(page.html, page.quirks);

    DomElement& html = page.html;
    DomElement* body = find_element(html.children, "body");
    DomElement* article = body ? find_element(body->children, "article") : nullptr;

    double root = 12;
    // Settled before the loop below because rem lengths on any of the outer elements depend on it;
    // a missing or unreadable size leaves 12 points.
    if (auto size = style_property(html, "font-size"))
        root = convert_css_length(*size, 12, 12).value_or(12);

    StyleDeclarations inherited;
    double current = 12;
    // Goes from the outermost element inwards, so the value nearest to the content replaces those
    // from further out.
    for (DomElement* element : { &html, body, article }) {
        if (!element)
            continue;
        for (auto& d : style_declarations(*element)) {
            if (!inl_is_inherited(d.property))
                continue;
            if (d.property == "font-size")
                if (auto points = convert_css_length(d.value, current, root)) {
                    // Fixed in points before it is handed on. An article at "1.5em" of 12 is 18pt;
                    // left in em, each block would scale it again, to 27.
                    d.value = format_css_number(*points) + "pt";
                    current = *points;
                }
            std::erase_if(inherited, [&](const StyleDeclaration& kept) { return kept.property == d.property; });
            inherited.push_back(std::move(d));
        }
    }

    std::vector<DomNode> content;
    // Without an article element the result is an empty list, not an error.
    if (article)
        content = std::move(article->children);
    // Only top-level elements receive the inherited declarations, since deeper ones inherit from
    // them in the browser. Text directly in the article has no attribute to carry them.
    for (DomNode& node : content) {
        DomElement* element = node.element();
        if (!element)
            continue;
        StyleDeclarations own = style_declarations(*element);
        StyleDeclarations merged;
        merged.reserve(inherited.size() + own.size());
        // A block's own value for a property suppresses the inherited one. Inherited entries go
        // first, so an own shorthand such as "font" still overrides an inherited "font-size".
        for (const auto& d : inherited)
            if (std::none_of(own.begin(), own.end(), [&](const StyleDeclaration& o) { return o.property == d.property; }))
                merged.push_back(d);
        merged.insert(merged.end(), own.begin(), own.end());
        set_style_declarations(*element, merged);
    }
    // Starts from current, the size reached at the article, not from root, because that is the
    // parent size of these blocks.
    resolve_relative_font_sizes(content, current, root);
    // Runs after the merge, so font families copied down from the outer elements are removed as
    // well.
    if (preset.theme.fonts == Fonts::System)
        visit_elements(content, drop_font_family);
    return content;
}

}

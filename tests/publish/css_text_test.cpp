// The CSS text toolkit and the value operations: the scanning rules on well-formed
// and malformed input, case by case.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/dom.h"
#include "publish/dom_helpers.h"
#include "publish/inline/css_text.h"
#include "publish/inline/values.h"
#include "publish/language_tag.h"

namespace kavelu::publish {
namespace {

using CssStrings = std::vector<std::string>;

// Copies the pieces into strings so that they compare directly with the expected lists and print
// readably on failure.
CssStrings css_strings_of(const std::vector<std::string_view>& views) { return CssStrings(views.begin(), views.end()); }

// Separators inside brackets or quotes do not cut, an escaped quote does not end its string, and
// an unclosed quote runs to the end. Pieces are trimmed and empty ones dropped: "a,,b, " gives
// two. Trimming also removes the U+3000 before "red", while the no-break space inside "1px solid"
// stays because it is not the separator.
TEST(CssText, SplitsAtTopLevelSeparators)
{
    struct Case {
        std::string text;
        char separator;
        CssStrings pieces;
    } cases[] = {
        { "a, (b, c), 'd, e', [f,g]", ',', { "a", "(b, c)", "'d, e'", "[f,g]" } },
        { "a,,b, ", ',', { "a", "b" } },
        // A stray ")" does not push the depth below zero, so it cannot swallow the
        // separators after it.
        { "a), b, c", ',', { "a)", "b", "c" } },
        { "color:red); margin:0", ';', { "color:red)", "margin:0" } },
        { "a:'x;y'; b:\"p\\\";q\"; c:url(a;b)", ';', { "a:'x;y'", "b:\"p\\\";q\"", "c:url(a;b)" } },
        { "1px\u00A0solid \u3000red", ' ', { "1px\u00A0solid", "red" } },
        { "'unclosed, quote", ',', { "'unclosed, quote" } },
        { "", ',', {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(css_strings_of(split_top_level(c.text, c.separator)), c.pieces) << c.text;
    // Declarations are cut by the same rule, so the stray parenthesis stays in the value and
    // `margin` is still found.
    EXPECT_EQ(parse_style_attribute("color:red); margin:0"), (StyleDeclarations { { "color", "red)" }, { "margin", "0" } }));
    // No semicolon follows the last declaration, and "!important" travels as part of the value.
    EXPECT_EQ(style_to_string({ { "a", "1" }, { "b", "2 !important" } }), "a:1;b:2 !important");
}

// Writes the items in a compact notation the table can compare: a style rule as R[selector]{body},
// an at-rule as @name[prelude] followed by its block, or by ";" when it has none. `std::get`
// throws on a wrong alternative, so a third kind of item would need its own branch here.
std::string css_describe_items(const std::vector<CssItem>& items)
{
    std::string out;
    for (const auto& item : items) {
        if (auto* rule = std::get_if<CssRule>(&item))
            out += "R[" + std::string(rule->selector) + "]{" + std::string(rule->body) + "}";
        else {
            auto& at = std::get<CssAtRule>(item);
            out += "@" + at.name + "[" + std::string(at.prelude) + "]";
            out += at.block ? "{" + std::string(*at.block) + "}" : ";";
        }
    }
    return out;
}

// Text ended by ";" without a block yields no item, so "b;" vanishes, and so does trailing text; a
// block without a selector is kept with an empty one. Braces inside strings, square brackets and
// parentheses belong to the selector or body. A block left open ends with the text, and at-rule
// names come out in lower case.
TEST(CssText, CutsStyleSheetsIntoRules)
{
    struct Case {
        std::string css;
        std::string items;
    } cases[] = {
        { "a{color:red} @media print{p{x:y}} @import url(x.css); b; {c:d}",
          "R[a]{color:red}@media[print]{p{x:y}}@import[url(x.css)];R[]{c:d}" },
        { "a[title='{']{x:1}", "R[a[title='{']]{x:1}" },
        { "a:is(b{c}){x:1}", "R[a:is(b{c})]{x:1}" },
        { "p{content:'}'} q{y:2}", "R[p]{content:'}'}R[q]{y:2}" },
        { "p{color:red", "R[p]{color:red}" },
        { "@MEDIA screen{p{}}", "@media[screen]{p{}}" },
        { "@{x}", "@[]{x}" },
        { "a{b:c} trailing", "R[a]{b:c}" },
        { " ;; ;", "" },
        { "a) {x:1} b{y:2}", "R[a)]{x:1}R[b]{y:2}" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(css_describe_items(parse_css_rules(c.css)), c.items) << c.css;
    // An unclosed comment reaches to the end of the sheet. A closed one is removed without putting
    // a space in its place, so the names on its two sides join into "pa".
    EXPECT_EQ(remove_css_comments("p{color:red}/* x"), "p{color:red}");
    EXPECT_EQ(remove_css_comments("p/**/a{color:red}"), "pa{color:red}");
}

// A nested rule is cut out from the end of the declaration before it to its closing brace. In
// "color:red stray { x:1 } b:2" no semicolon comes before the brace, so "color:red stray" counts
// as the selector and goes too, leaving " b:2". A brace in a string opens nothing, and a custom
// property may have a braced value, so `--shape` is kept. An unclosed nested rule takes the rest
// of the body.
TEST(CssText, KeepsOnlyTheDeclarationsOfARuleBody)
{
    struct Case {
        std::string body;
        std::string declarations;
    } cases[] = {
        { "color:red; margin:0", "color:red; margin:0" },
        { "pre code.hljs { display: block; padding: 1em; } code { x: 1 }", "" },
        { "color:red; a:hover { color:blue } margin:0", "color:red; margin:0" },
        { "color:red; @media (min-width: 600px) { margin:0 } font-style:italic", "color:red; font-style:italic" },
        { "color:red stray { x:1 } b:2", " b:2" },
        { "content:'{'; x { y:1 } z:\"}\"", "content:'{'; z:\"}\"" },
        { "--shape: { a:b }; color:red", "--shape: { a:b }; color:red" },
        { "color:red; p { x:1", "color:red;" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(css_without_nested_rules(c.body), c.declarations) << c.body;
}

// One selector comes back for each combination of alternatives. A type name or "*" must open a
// compound selector, so it moves to the front: ".note:is(p, li)" gives "p.note" and "li.note",
// while a class such as ".y" is appended where the list stood. An unclosed or empty list gives no
// selectors at all, unlike blank input, which gives one empty selector.
TEST(CssText, ExpandsIsAndWhere)
{
    struct Case {
        std::string selector;
        CssStrings expanded;
    } cases[] = {
        { "h1", { "h1" } },
        { "  ", { "" } },
        { ":is(h1, h2) + p", { "h1 + p", "h2 + p" } },
        { ".a:is(.b, #c)", { ".a.b", ".a#c" } },
        { ".note:is(p, *)", { "p.note", "*.note" } },
        { ".note:is(p, li)", { "p.note", "li.note" } },
        { "div :is(p, span) a", { "div p a", "div span a" } },
        { ":where(a, :is(b, c))", { "a", "b", "c" } },
        { "ul > .x:where(li, .y) em", { "ul > li.x em", "ul > .x.y em" } },
        { "a:is(b", {} },
        { "a:is()", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand_is_where(c.selector), c.expanded) << c.selector;
    // Twenty lists of two would multiply to 2^20, over a million selectors. The test fixes just
    // the upper bound, not which selectors remain.
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += ":is(a,b)";
    EXPECT_LE(expand_is_where(many).size(), 4096u);
    // Five thousand lists opened and none closed: the answer must be an empty list, reached
    // without running out of stack.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += ":is(";
    EXPECT_TRUE(expand_is_where(deep).empty());
}

// The wanted tag matches the whole document tag or a prefix of it that ends at a hyphen, so "zh"
// matches "zh-CN" but neither "z" nor a document in "zhx" does. Case, outer spaces and quotes
// around the wanted tag are ignored. An empty tag on either side matches nothing.
TEST(CssText, TestsAndRewritesLanguages)
{
    struct Case {
        std::string document;
        std::string wanted;
        bool is;
    } cases[] = {
        { "zh-CN", "zh", true }, { "zh-CN", "ZH", true }, { "zh-CN", "'zh'", true }, { "zh-CN", " zh-cn ", true },
        { "zh-CN", "zh-TW", false }, { "zh-CN", "z", false }, { "zh-CN", "''", false }, { "", "zh", false },
        { "", "", false }, { "zh-hans", "zh", true }, { "zh", "zh-hans", false }, { "zhx", "zh", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(language_is(c.document, c.wanted), c.is) << c.document << " / " << c.wanted;

    // The article's own language test goes through the same match.
    struct Article {
        std::string tag;
        bool cjk;
    } articles[] = {
        { "zh", true }, { "ZH-Hant", true }, { "ja-JP", true }, { "ko", true }, { "zhx", false },
        { "ja_JP", false }, { "en", false }, { "", false }, { " ja", false },
    };
    // The article's tag is taken as it stands: a leading space or an underscore in place of the
    // hyphen makes the match fail.
    for (const auto& c : articles)
        EXPECT_EQ(is_cjk_article_language(c.tag), c.cjk) << c.tag;

    // The document language is "ja" for these rows. A matching test is removed, and "*" takes its
    // place where the compound would be left empty. `nullopt` means the selector cannot apply:
    // another language, an empty list or an unclosed one. The upper-case spelling is returned
    // untouched.
    struct Rewrite {
        std::string selector;
        std::optional<std::string> result;
    } rewrites[] = {
        { ":lang(ja) p", "* p" },
        { "p:lang(en, ja)", "p" },
        { "p:lang(en)", std::nullopt },
        { "p:lang()", std::nullopt },
        { "p:LANG(en)", "p:LANG(en)" },
        { "div :lang(ja)", "div *" },
        { "a>:lang(ja)+:lang(ja)", "a>*+*" },
        { "p:lang(ja", std::nullopt },
    };
    for (const auto& c : rewrites)
        EXPECT_EQ(rewrite_lang_pseudo(c.selector, "ja"), c.result) << c.selector;
}

// `nullopt` stands for "nothing was stripped", both for a plain "p" and for tests on structure
// such as `:nth-child`. A returned value need not differ from the input, as the `ul:not(.a, .b)`
// row shows. Arguments go together with their pseudo-class, and a compound emptied after a
// combinator becomes "*".
TEST(CssText, StripsInteractiveAndGeneratedParts)
{
    struct Case {
        std::string selector;
        std::optional<std::string> stripped;
    } cases[] = {
        { "a:hover", "a" },
        { "a:not(.x)", std::nullopt },
        { "li:nth-child(2n+1)", std::nullopt },
        { "p::first-line", "p" },
        { "p:first-line", "p" },
        { "a:is(.x, .y)", "a" },
        { "ul:not(.a, .b)", "ul:not(.a, .b)" },
        { "div > :focus", "div > *" },
        { "a > ::before", "a > *" },
        { "::selection", " *" },
        { "a:HOVER", "a" },
        { "a:not(:hover)", "a:not()" },
        { "p::after(unclosed", "p" },
        { "p", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_pseudo_classes(c.selector), c.stripped) << c.selector;
}

TEST(CssValues, SubstitutesCustomProperties)
{
    CssVariables vars { { "--ink", "#202421" }, { "--a", "var(--b)" }, { "--b", "var(--a)" }, { "--e", "" } };
    // Builds a chain in which --c1 refers to --c2 and so on up to --c9, which is "red", to measure
    // how far references are followed.
    for (int i = 1; i <= 9; ++i)
        vars["--c" + std::to_string(i)] = i == 9 ? "red" : "var(--c" + std::to_string(i + 1) + ")";
    struct Case {
        std::string value;
        std::optional<std::string> result;
    } cases[] = {
        { "1px solid var(--ink)", "1px solid #202421" },
        { "var(--missing, #333)", "#333" },
        { "var(--missing)", std::nullopt },
        { "var(--missing,)", "" },
        { "var( --ink )", "#202421" },
        { "var(--a)", std::nullopt },
        // Eight references below the value (--c2 … --c9) resolve; nine do not.
        { "x var(--c2)", "x red" },
        { "var(--c1)", std::nullopt },
        { "var(--missing, var(--ink))", "#202421" },
        { "var(--ink", std::nullopt },
        { "novar(--ink)", "no#202421" },
        { "plain", "plain" },
    };
    // One reference that cannot be resolved voids the whole value: a missing name without a
    // fallback, the --a and --b cycle, or an unclosed parenthesis. A fallback may be empty, so
    // "var(--missing,)" gives "" and not `nullopt`. The search for "var(" does not ask for a word
    // boundary, hence "no#202421".
    for (const auto& c : cases)
        EXPECT_EQ(substitute_css_vars(c.value, vars, 0), c.result) << c.value;
}

// An expression that cannot be reduced to one number and unit is returned as written: a percentage
// minus pixels, a division by zero, a length times a length, a malformed number. Results are
// rounded to four decimals, so 1px / 3 gives 0.3333px. Each `calc()` in a value is handled by
// itself, so a broken one does not stop its neighbour from being computed.
TEST(CssValues, ComputesCalc)
{
    struct Case {
        std::string value;
        std::string result;
    } cases[] = {
        { "calc(2 * 8px)", "16px" },
        { "calc(10px / 4)", "2.5px" },
        { "calc(1px / 3)", "0.3333px" },
        { "calc((1px + 2px) * 2)", "6px" },
        { "calc(0 - 5px)", "-5px" },
        { "calc(5)", "5" },
        { "calc(-2px + 1px)", "-1px" },
        { "calc(100% - 20px)", "calc(100% - 20px)" },
        { "calc(10px / 0)", "calc(10px / 0)" },
        { "calc(2px * 3px)", "calc(2px * 3px)" },
        { "calc(-(2px))", "calc(-(2px))" },
        { "calc(1px + calc(2px))", "calc(1px + calc(2px))" },
        { "calc(1.2.3px)", "calc(1.2.3px)" },
        { "calc(1px 2px)", "calc(1px 2px)" },
        { "calc(0px + 2em)", "2px" },
        { "calc(2em + 0px)", "2em" },
        { "margin: calc(2 * 4px) auto", "margin: 8px auto" },
        { "calc(2 * 4px) calc(1px", "8px calc(1px" },
        { "a calc(1px + 1px) b calc(3 * 1em)", "a 2px b 3em" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate_css_value(c.value), c.result) << c.value;
    // Ten thousand nested parentheses around "1px" would be valid, yet the text must come back
    // unchanged: nesting this deep is left unevaluated instead of being followed down the stack.
    std::string deep = "calc(";
    for (int i = 0; i < 10000; ++i)
        deep += "(";
    deep += "1px";
    for (int i = 0; i < 10000; ++i)
        deep += ")";
    deep += ")";
    EXPECT_EQ(evaluate_css_value(deep), deep);
}

// At most four decimals are written and trailing zeros of the fraction are dropped, while 100
// keeps its own zeros. A tiny negative number rounds to "0", without a minus sign.
TEST(CssValues, WritesNumbersAndConvertsLengths)
{
    struct Number {
        double value;
        std::string text;
    } numbers[] = { { 2, "2" }, { 1.5, "1.5" }, { 100, "100" }, { 0.123456, "0.1235" }, { -0.00001, "0" }, { -2.5, "-2.5" } };
    for (const auto& c : numbers)
        EXPECT_EQ(format_css_number(c.value), c.text) << c.value;

    struct Length {
        std::string text;
        std::optional<double> points;
    } lengths[] = {
        { "1.5em", 18 }, { "2rem", 20 }, { "50%", 6 }, { "9pt", 9 }, { "16px", 12 }, { " -1em ", -12 },
        { "12", std::nullopt }, { "1.5EM", std::nullopt }, { "1.5 em", std::nullopt }, { "2emx", std::nullopt },
        { "rem", std::nullopt }, { "em", std::nullopt }, { "inherit", std::nullopt }, { ".5em", 6 },
    };
    // With 12 as the font size and 10 as the root size, 1.5em is 1.5 * 12 = 18, 2rem is 2 * 10 =
    // 20 and 50% is 6. Points pass through and pixels count three quarters, so 16px is 12. A unit
    // must be in lower case and directly after its number; a bare number has no result.
    for (const auto& c : lengths)
        EXPECT_EQ(convert_css_length(c.text, 12, 10), c.points) << c.text;
}

}
}

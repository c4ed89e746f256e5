// The selector engine: what it matches on a small page (the counts are those of
// Chromium's querySelectorAll on the same page; "none" where Chromium refuses the
// selector), specificity, and the lost-selector test of the flattening.

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/dom.h"
#include "publish/inline/selector.h"

namespace kavelu::publish {
namespace {

constexpr const char* SelectorFixture =
    "<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head><body>\n"
    "<div id=\"main\" class=\"box wide\"><p class=\"a\">one</p><p class=\"b\" title=\"x y\">two</p><span></span><p lang=\"fr-CA\">three <em>e</em></p></div>\n"
    "<ul><li>1</li><li class=\"odd\">2</li><li>3</li><li>4</li><li class=\"odd\">5</li></ul>\n"
    "<form><input type=\"checkbox\" checked><input type=\"TEXT\" disabled><fieldset disabled><legend><input name=\"l\"></legend><input name=\"f\"></fieldset><select><option selected>o</option><option>p</option></select></form>\n"
    "<a href=\"https://x.example/doc.pdf\" hreflang=\"en-US\" class=\"Box\">link</a><a name=\"n\">anchor</a>\n"
    "</body></html>\n";

TEST(Selector, MatchesAsChromiumDoes)
{
    struct Case {
        std::string selector;
        std::optional<std::size_t> count;
    } cases[] = {
        { "p", 3 },
        { "div p", 3 },
        { "div > p", 3 },
        { "body > p", 0 },
        { "#main .a", 1 },
        { ".box.wide p", 3 },
        { "p + p", 1 },
        { "p ~ p", 2 },
        { "span + p", 1 },
        { ".a ~ span", 1 },
        { "li:nth-child(2n+1)", 3 },
        { "li:nth-child(odd)", 3 },
        { "li:nth-child(even)", 2 },
        { "li:nth-child(-n+2)", 2 },
        { "li:nth-last-child(1)", 1 },
        { "li:nth-child(2 of .odd)", 1 },
        { "li:nth-child(n of .odd)", 2 },
        { "p:nth-of-type(2)", 1 },
        { "p:last-of-type", 1 },
        { "p:only-of-type", 0 },
        { "em:only-child", 1 },
        { "span:empty", 1 },
        { ":empty", 5 },
        { ":root", 1 },
        { "html:first-child", 1 },
        { "li:first-child", 1 },
        { "li:last-child", 1 },
        { "*", 28 },
        { "div *", 5 },
        { "[title]", 1 },
        { "[title~=\"y\"]", 1 },
        { "[title~=\"x y\"]", 0 },
        { "[hreflang|=en]", 1 },
        { "[href^=\"https\"]", 1 },
        { "[href$=\".pdf\"]", 1 },
        { "[href*=\"example\"]", 1 },
        { "[href^=\"\"]", 0 },
        { "[type=\"text\"]", 1 },
        { "[type=\"text\" s]", std::nullopt },
        { "[class=\"box\" i]", 1 },
        { ".box", 1 },
        { "a.box", 0 },
        { ":not(p)", 25 },
        { "p:not(.a, .b)", 1 },
        { ":not(div p)", 25 },
        { ":is(ul, form) > *", 9 },
        { ":where(li)", 5 },
        { "li:is(.odd, :foo)", 2 },
        { ":checked", 2 },
        { ":disabled", 3 },
        { "input:enabled", 2 },
        { ":link", 1 },
        { "a:any-link", 1 },
        { "a:visited", 0 },
        { "a:hover", 0 },
        { "p::before", 0 },
        { "p:before", 0 },
        { "p::first-line:hover", std::nullopt },
        { "::-webkit-scrollbar-thumb:hover", 0 },
        { "::-webkit-scrollbar:horizontal:hover", 0 },
        { "::-webkit-foo", 0 },
        { "::selection:hover", std::nullopt },
        { "::-webkit-scrollbar-thumb:focus-visible", std::nullopt },
        { "p:dir(ltr)", 3 },
        { "p:dir(rtl)", 0 },
        { "p::before span", std::nullopt },
        { ":lang(fr)", 2 },
        { "em:lang(fr)", 1 },
        { ":lang(en)", 26 },
        { "p:foo", std::nullopt },
        { "p:nth-child(x)", std::nullopt },
        { "#1a", std::nullopt },
        { "a[", std::nullopt },
        { "p,", std::nullopt },
        { ".", std::nullopt },
        { ">p", std::nullopt },
        { "p >", std::nullopt },
        { "div,,p", std::nullopt },
        { "*|p", 3 },
        { "ns|p", std::nullopt },
        { "option:checked", 1 },
        { "input:read-write", 1 },
        { "input:read-only", 3 },
        { "input:required", 0 },
        { "input:optional", 4 },
        { "select:optional", 1 },
        { "p:has(em)", 1 },
        { ":has(> p + p)", 1 },
        { ":has(> p ~ p)", 1 },
        { ":has(> .a + span)", 0 },
        { ":has(> legend > input)", 1 },
        { ":has(> fieldset input)", 1 },
        { ":has(> div > p > em)", 1 },
        { "p:has(+ span)", 1 },
        { "p:has(+ p + span)", 1 },
        { "p:has(+ p ~ p)", 1 },
        { "p:has(~ span)", 2 },
        { "li:has(~ .odd)", 4 },
        { "li:has(+ .odd)", 2 },
        { ":has(+ ul > .odd)", 1 },
        { ":has(~ form input)", 2 },
        { ":has(~ ul li + li)", 1 },
        { "ul:has(> li:nth-child(4) + .odd)", 1 },
        { "ul:has(> li:nth-child(3) + .odd)", 0 },
        { "div:has(> .b, + ul)", 1 },
        { ":is(li, p):has(~ .odd, + span)", 5 },
        { ":scope > body", 1 },
        { "div:not()", std::nullopt },
        { ":is()", 0 },
        { "p:nth-child(+3)", 0 },
        { "p:nth-child( 2n + 1 )", 1 },
        { "p:nth-child(2n+ 1)", 1 },
        { "p:nth-child(2n +1)", 1 },
        { "p:nth-child(- n+3)", std::nullopt },
        { "P", 3 },
        { "DIV P", 3 },
        { "#MAIN", 0 },
        { "[TITLE]", 1 },
    };
    ParsedDocument page = parse_html_document(SelectorFixture);
    ASSERT_FALSE(page.quirks);
    SelectorTree tree(page.html, page.quirks);
    for (const auto& c : cases)
        EXPECT_EQ(count_selector_matches(tree, c.selector), c.count) << c.selector;
}

TEST(Selector, ComparesClassesAndIdsWithoutCaseInQuirksMode)
{
    ParsedDocument page = parse_html_document("<p id=Main class='Box'>x</p>");
    ASSERT_TRUE(page.quirks);
    SelectorTree tree(page.html, page.quirks);
    EXPECT_EQ(count_selector_matches(tree, "#main"), 1u);
    EXPECT_EQ(count_selector_matches(tree, ".box"), 1u);
    EXPECT_EQ(count_selector_matches(tree, "[class=box]"), 0u);
}

TEST(Selector, WeighsSpecificityPerSelector)
{
    struct Case {
        std::string selector;
        std::uint32_t a, b, c;
    } cases[] = {
        { "*", 0, 0, 0 }, { "p", 0, 0, 1 }, { "p.a", 0, 1, 1 }, { "#x p.a[title]", 1, 2, 1 },
        { "p::before", 0, 0, 2 }, { "a:hover", 0, 1, 1 }, { ":not(#x, .y)", 1, 0, 0 },
        { ":is(p, .a)", 0, 1, 0 }, { ":where(#x) p", 0, 0, 1 }, { "li:nth-child(2 of .odd)", 0, 2, 1 },
        { "ul > li + li ~ li", 0, 0, 4 }, { ":has(> #x)", 1, 0, 0 },
    };
    for (const auto& c : cases) {
        auto list = parse_selector_list(c.selector);
        ASSERT_TRUE(list) << c.selector;
        EXPECT_EQ(list->selectors.front().specificity, c.a << 20 | c.b << 10 | c.c) << c.selector;
    }
}

TEST(Selector, RecordsLostSelectorsThatMatchThePage)
{
    ParsedDocument page = parse_html_document("<html><body><article><p>x <a href=y>y</a></p></article></body></html>");
    SelectorTree tree(page.html);
    std::vector<std::string> lost;
    for (const char* selector : { "p::after", "p::after", "a:hover", "video::cue", "body::before", "p", "em:hover", "q:is(" })
        selector_matches_any(tree, selector, lost);
    EXPECT_EQ(lost, (std::vector<std::string> { "p::after", "a:hover", "body::before" }));
    ParsedDocument bare = parse_html_document("<html><body><article><p>x</p></article></body></html>");
    SelectorTree bare_tree(bare.html);
    lost.clear();
    selector_matches_any(bare_tree, "a:hover", lost);
    EXPECT_TRUE(lost.empty());
}

// Random markup of nested elements of a few names and classes, and selectors built of
// the parts whose answers a matcher remembers (":has()", "~", ":nth-child(… of S)")
// among the others.
std::string random_markup(std::mt19937& random, int depth)
{
    static const char* names[] = { "div", "p", "span", "a", "section" };
    static const char* classes[] = { "", " class=x", " class=y", " class=\"x y\"" };
    std::string out;
    int count = std::uniform_int_distribution<int>(depth == 0 ? 3 : 0, 5)(random);
    for (int i = 0; i < count; ++i) {
        std::string name = names[random() % 5];
        out += "<" + name + classes[random() % 4] + ">";
        if (depth < 4)
            out += random_markup(random, depth + 1);
        out += "</" + name + ">";
    }
    return out;
}

std::string random_compound(std::mt19937& random, bool inside_has)
{
    static const char* plain[] = { "*", "div", "p", "span", ".x", ".y", "section.x", ":first-child" };
    std::string out = plain[random() % 8];
    switch (random() % 6) {
    case 0: out += ":nth-child(odd of .x)"; break;
    case 1: out += ":nth-last-child(2 of .y, p)"; break;
    case 2:
        if (!inside_has) {
            static const char* anchors[] = { "", "> ", "+ ", "~ " };
            out += ":has(" + std::string(anchors[random() % 4]) + random_compound(random, true);
            if (random() % 2)
                out += std::string(random() % 2 ? " ~ " : " ") + random_compound(random, true);
            out += ")";
        }
        break;
    default: break;
    }
    return out;
}

// The matcher remembers what it worked out along the way, so the order in which
// elements are asked must change no answer: one matcher asked in a shuffled order
// answers as a fresh matcher for each question does.
TEST(Selector, AnswersAlikeInAnyOrderOfAsking)
{
    static const char* combinators[] = { " ", " > ", " + ", " ~ " };
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        ParsedDocument page = parse_html_document("<!DOCTYPE html><body>" + random_markup(random, 0) + "</body>");
        SelectorTree tree(page.html);
        std::vector<std::uint32_t> order(tree.size());
        for (std::uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        for (int round = 0; round < 12; ++round) {
            std::string selector = random_compound(random, false);
            for (int k = int(random() % 3); k > 0; --k)
                selector += combinators[random() % 4] + random_compound(random, false);
            auto list = parse_selector_list(selector);
            ASSERT_TRUE(list) << selector;
            std::shuffle(order.begin(), order.end(), random);
            SelectorMatcher shared(tree);
            for (std::uint32_t i : order) {
                SelectorMatcher fresh(tree);
                ASSERT_EQ(shared.matches(*list, i), fresh.matches(*list, i)) << selector << " at element " << i;
            }
        }
    }
}

TEST(Selector, NeverCrashesOnDeepOrHostileSelectors)
{
    ParsedDocument page = parse_html_document(SelectorFixture);
    SelectorTree tree(page.html);
    std::string deep;
    for (int i = 0; i < 3000; ++i)
        deep += ":not(";
    EXPECT_EQ(count_selector_matches(tree, deep), std::nullopt);
    std::string chain;
    for (int i = 0; i < 200; ++i)
        chain += "* ";
    chain += "p";
    EXPECT_EQ(count_selector_matches(tree, chain), 0u);
    EXPECT_EQ(count_selector_matches(tree, "\\"), 0u);
    EXPECT_EQ(count_selector_matches(tree, "p\\"), 0u);
    EXPECT_EQ(count_selector_matches(tree, "p\\2c"), 0u);
    EXPECT_EQ(count_selector_matches(tree, "[title=\"x y"), std::nullopt);
}

}
}

/*
 * Pins how Markdown text becomes the conversion model, by comparing a compact text dump of the
 * model with a literal. Most tests pass pairs of source and dump to expect_models, and a refused
 * parse shows up as an error line in the same string. The raw HTML test calls the parser itself,
 * because it must also count the warnings and look at their keys.
 */
#include <gtest/gtest.h>

#include "conversion/model/parse_model.h"
#include "conversion/support/dump.h"

namespace kavelu::conversion {
namespace {

using testing::dump_parse;

// In the dump, text stands in quotes, children in square brackets and a heading's id after "#";
// "soft" is a line break inside a paragraph, and $ or $$ encloses inline or display maths.
struct Case {
    const char* markdown;
    const char* model;
};

void expect_models(std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(dump_parse(c.markdown), c.model) << "markdown: " << c.markdown;
}

TEST(ConversionModel, ContentsMarkerStandsForATopLevelTocParagraph)
{
    // The marker counts in any letter case and with trailing spaces, but only as the whole of a
    // top-level paragraph; in a quote, a list item or beside other text it stays text. In the last
    // row it wins over a link definition of the same name, which would otherwise make it a link.
    expect_models({
        { "[toc]\n", "html'<!-- kavelu:toc -->\\n'" },
        { "[TOC]\n\n# A\n", "html'<!-- kavelu:toc -->\\n' h1#a['A']" },
        { "[Toc]   \n", "html'<!-- kavelu:toc -->\\n'" },
        { "[toc] x\n", "p['[toc] x']" },
        { "> [toc]\n", "quote[p['[toc]']]" },
        { "- [toc]\n", "ul[li['[toc]']]" },
        { "[[toc]]\n", "p['[[toc]]']" },
        { "[toc]\nmore\n", "p['[toc]' soft 'more']" },
        { "[toc]\n\n[toc]: /there\n", "html'<!-- kavelu:toc -->\\n'" },
    });
}

TEST(ConversionModel, BackslashMath)
{
    // Inline maths needs content on one line with no space at its edges, and emphasis opened
    // before it takes precedence, as in the row with "*\\(x*\\)". Display maths needs its
    // delimiters on lines of their own outside a quote, so "\\[x\\]" stays text. An escaped
    // backslash before the parenthesis opens nothing.
    expect_models({
        { "\\(x^2\\)\n", "p[$x^2$]" },
        { "# \\(x\\) y\n", "h1#x-y[$x$ ' y']" },
        { "| a |\n|---|\n| \\(x\\) |\n", "table[thead[td['a']] tr[td[$x$]]]" },
        { "\\( x \\)\n", "p['( x )']" },
        { "\\(\\)\n", "p['()']" },
        { "\\(a and\nb\\)\n", "p['(a and' soft 'b)']" },
        { "\\\\(x\\)\n", "p['\\(x)']" },
        { "a \\(x\\)b\n", "p['a ' $x$ 'b']" },
        { "\\(a*b*c\\)\n", "p[$a*b*c$]" },
        { "*\\(x*\\)\n", "p[em['(x'] ')']" },
        { "\\[\nx\n\\]\n", "p[$$'\\nx\\n'$$]" },
        { "> \\[\n> x\n> \\]\n", "quote[p['[' soft 'x' soft ']']]" },
        { "\\[x\\]\n", "p['[x]']" },
        { "$x$ and $$y$$\n", "p[$x$ ' and ' $$'y'$$]" },
    });
}

TEST(ConversionModel, LeavesFrontMatterOut)
{
    expect_models({
        { "---\ntitle: a\n---\ntext\n", "p['text']" },
        { "+++\ntitle = 1\n+++\n# T\n", "h1#t['T']" },
    });
}

TEST(ConversionModel, NestingLimit)
{
    // The boundary is tested from both sides: 126 nested quotes parse and 127 are refused with an
    // error that names the limit of 128.
    auto quoted = [](size_t depth) { return std::string(depth, '>') + " x\n"; };
    EXPECT_EQ(dump_parse(quoted(126)).substr(0, 6), "quote[");
    EXPECT_EQ(dump_parse(quoted(127)), "error backend.limit subject=backend.depth limit=128");
    // Deep lists and emphasis inside tables are refused the same way, not crashed on.
    std::string items;
    // Each line is indented two columns more than the one before, which puts it inside the
    // previous item, so this makes 200 nested lists.
    for (size_t i = 0; i < 200; ++i)
        items += std::string(i * 2, ' ') + "- a\n";
    EXPECT_EQ(dump_parse(items), "error backend.limit subject=backend.depth limit=128");
}

TEST(ConversionModel, RawHtml)
{
    struct HtmlCase {
        const char* markdown;
        const char* model;
        // The total for the case, with the walk's own warning counted in.
        size_t warnings;
        // A warning of the model walk besides the sanitiser's.
        const char* walk_warning = nullptr;
    };
    // Inline tags are cleaned one by one, so "<b>bold</b>" costs two warnings and loses its
    // formatting, while a whole HTML block costs one. In the table whose second row is wider than
    // its header, the extra cell is dropped; that adds backend.mergedTable to the sanitiser's
    // warning and makes two.
    const HtmlCase cases[] = {
        { "<br>\n", "p[br]", 0 },
        { "a<br/>b\n", "p['a' br 'b']", 0 },
        { "<div>\n", "htmlblock[]", 1 },
        { "a <b>bold</b> c\n", "p['a bold c']", 2 },
        { "<script>alert(1)</script>\n", "htmlblock[]", 1 },
        { "<p>one <em>two</em></p>\n", "htmlblock[p['one ' em['two']]]", 1 },
        { "<img src=\"javascript:x\" onerror=\"y\"> <img src=\"p.png\" alt=\"P\">\n",
          "p[' ' img(p.png)['P']]", 2 },
        { "x <a href=\"javascript:alert(1)\">y</a>\n", "p['x y']", 2 },
        { "<ol start=\"3\"><li><input type=\"checkbox\" checked> done</li></ol>\n",
          "htmlblock[ol3[li[[x] ' done']]]", 1 },
        { "<table><tr><th align=\"right\">a</th></tr><tr><td>1</td><td>2</td></tr></table>\n",
          "htmlblock[table[thead[td['a']] tr[td['1']]]]", 2, "backend.mergedTable" },
        { "<pre><code class=\"language-rust\">fn x() {}</code></pre>\n",
          "htmlblock[code:rust['fn x() {}\\n']]", 1 },
        // An HTML block over several lines is one fragment: a comment stays hidden, a
        // table stays a table, in a list item too; lone break tags stay breaks.
        { "<!-- YAML\nadded: v10.0.0\nprivate note: do not publish\n-->\n", "htmlblock[]", 1 },
        { "<table>\n  <tr>\n    <th>a</th>\n    <th>b</th>\n  </tr>\n  <tr>\n    <td>1</td>\n    <td>2</td>\n  </tr>\n</table>\n",
          "htmlblock[table[thead[td['a'] td['b']] tr[td['1'] td['2']]]]", 1 },
        { "- item\n\n  <div>\n  <b>x</b>\n  </div>\n", "ul[li[p['item'] htmlblock[p[strong['x']]]]]", 1 },
        { "<br>\n<br>\n", "htmlblock[br br]", 0 },
        { "<br>\n<p>a\nb</p>\n", "htmlblock[br p['a b']]", 1 },
    };
    for (const auto& c : cases) {
        // A fresh list for each case, so the count is not mixed with that of earlier rows.
        std::vector<LocalizedMessage> warnings;
        auto model = parse_conversion_model(c.markdown, warnings);
        ASSERT_TRUE(model) << c.markdown;
        EXPECT_EQ(testing::dump(*model), c.model) << c.markdown;
        EXPECT_EQ(warnings.size(), c.warnings) << c.markdown;
        for (const auto& w : warnings)
            if (!c.walk_warning || w.key() != c.walk_warning)
                EXPECT_EQ(w.key(), "backend.htmlSanitized");
    }
}

TEST(ConversionModel, BreakTags)
{
    // Letter case, surrounding blanks and one closing slash make no difference; an attribute, a
    // longer name, a second slash or a missing bracket does.
    for (const char* yes : { "<br>", "<BR>", "<br/>", "<br />", " <br > ", "<Br\t/>" })
        EXPECT_TRUE(is_break_tag(yes)) << yes;
    for (const char* no : { "<br class=x>", "<brx>", "<b>", "<br", "br>", "<br//>" })
        EXPECT_FALSE(is_break_tag(no)) << no;
}

TEST(ConversionModel, HeadingAnchors)
{
    // A repeated heading gets "-1" after its slug, and headings inside quotes and items have ids
    // too. Highlight marks leave no trace in the slug. "{#given}" is not read as an attribute: it
    // stays in the text and its letters join the slug.
    expect_models({
        { "# Intro\n\n## Intro\n", "h1#intro['Intro'] h2#intro-1['Intro']" },
        { "# ==Key== idea\n", "h1#key-idea[<mark> 'Key' </mark> ' idea']" },
        { "> # In a quote\n\n- # In an item\n", "quote[h1#in-a-quote['In a quote']] ul[li[h1#in-an-item['In an item']]]" },
        { "# A {#given}\n", "h1#a-given['A {#given}']" },
    });
}

TEST(ConversionModel, HighlightMarks)
{
    // A mark is exactly two equals signs with no space on its inner side. An opener pairs with the
    // first closer after it, so in "==a ==b== c==" the mark holds "a ==b" and the rest stays text.
    // A pair may hold emphasis or span a soft break, but it cannot cross the edge of emphasis, and
    // code is left alone.
    expect_models({
        { "==x==\n", "p[<mark> 'x' </mark>]" },
        { "a==b==c\n", "p['a' <mark> 'b' </mark> 'c']" },
        { "==x\n", "p['==x']" },
        { "== x ==\n", "p['== x ==']" },
        { "===x===\n", "p['===x===']" },
        { "=x=\n", "p['=x=']" },
        { "==a== ==b==\n", "p[<mark> 'a' </mark> ' ' <mark> 'b' </mark>]" },
        { "==a ==b== c==\n", "p[<mark> 'a ==b' </mark> ' c==']" },
        { "==a *b* c==\n", "p[<mark> 'a ' em['b'] ' c' </mark>]" },
        { "*==a*==\n", "p[em['==a'] '==']" },
        { "`==a==`\n\n```\n==a==\n```\n", "p[`==a==`] code:['==a==\\n']" },
        { "- ==a==\n", "ul[li[<mark> 'a' </mark>]]" },
        { "==a and\nb==\n", "p[<mark> 'a and' soft 'b' </mark>]" },
        { "a\n==b==\n", "p['a' soft <mark> 'b' </mark>]" },
    });
}

}
}

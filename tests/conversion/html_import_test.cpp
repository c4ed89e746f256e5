// Web pages taken in as the conversion model: the element table of the model walk,
// the sanitising before it, the shapes Markdown can write, and nesting limits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/html/html_import.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/to_markdown.h"
#include "conversion/support/dump.h"
#include "html/sanitize.h"

namespace kavelu::conversion {
namespace {

// Both runners give this same result, so a table test can compare a whole run as one string and
// one list.
struct Walked {
    // The model dump on success, or "error " and the error text on failure, so one string
    // comparison also checks which of the two came out.
    std::string dump;
    // Message keys in the order they were raised. Labels and values are left out, so a row can't
    // check them.
    std::vector<std::string> warnings;
};

// Flattens an error to its key, then its labels, then its values, each as " name=value". The depth
// tests below compare against such a line: "backend.limit subject=backend.depth limit=128".
std::string error_text(const Error& error)
{
    // An error may carry no localized message. The pointer is then null and its plain text stands
    // in.
    const LocalizedMessage* m = error.message();
    if (!m)
        return error.text();
    std::string out = m->key();
    for (const auto& [name, value] : m->labels())
        out += " " + name + "=" + value;
    for (const auto& [name, value] : m->values())
        out += " " + name + "=" + value;
    return out;
}

// The walk itself, on the sanitised body as its root.
Walked walk(const std::string& body)
{
    auto parsed = html::parse_html(body);
    EXPECT_TRUE(parsed);
    // Works on the nodes in place and has to come before the walk, so the element table describes
    // what is left after sanitising.
    html::sanitize(parsed->body, html::Profile::Import);
    // The walk starts from one node while the parser gives a list, so the list is hung under a
    // root made here. The nodes are moved, and parsed->body isn't used again.
    html::Node root;
    root.name = "html";
    root.children = std::move(parsed->body);
    std::vector<LocalizedMessage> warnings;
    auto nodes = html_to_model(root, 0, warnings);
    Walked out;
    out.dump = nodes ? testing::dump(*nodes) : "error " + error_text(nodes.error());
    for (const auto& w : warnings)
        out.warnings.push_back(w.key());
    return out;
}

// The whole page import.
Walked page(const std::string& html)
{
    // Takes the raw text, with no separate parse or sanitise step. Compared with walk(), loose
    // inline content comes back inside paragraphs: "text and <b>bold</b>" gives one p here, while
    // walk() leaves "a<br>b" bare at the top.
    std::vector<LocalizedMessage> warnings;
    auto nodes = import_html(html, warnings);
    Walked out;
    out.dump = nodes ? testing::dump(*nodes) : "error " + error_text(nodes.error());
    for (const auto& w : warnings)
        out.warnings.push_back(w.key());
    return out;
}

// One case: the input, the dump expected from it and the warnings expected with it.
struct Row {
    std::string html;
    std::string model;
    // Empty by default, and still compared, so a row that names no warnings asserts that there
    // were none.
    std::vector<std::string> warnings = {};
};

TEST(HtmlImport, TheElementTable)
{
    // A list start is taken from "0" and "+4", but "-1", "word" and the ten digits of "1234567890"
    // fall back to 1. The first table row fixes the column count: with two columns, a third cell
    // is cut; with three, a row of one gets two empty cells. Each row changed this way adds one
    // warning, hence two in the second such case. An empty first row loses the table, later rows
    // included. Code text gains a final newline, and "language-diff" names a language where
    // "lang-x" doesn't.
    const Row rows[] = {
        { "<p></p>", "" },
        { "<p> </p>", "p[' ']" },
        { "<h3>a <em>b</em></h3>", "h3#['a ' em['b']]" },
        { "<blockquote>q</blockquote>", "quote[p['q']]" },
        { "<div>a<p>b</p>c</div>", "p['a'] p['b'] p['c']" },
        { "<span>a<p>b</p>c</span>", "'a' p['b'] 'c'" },
        { "<section>s</section><article>t</article>", "p['s'] p['t']" },
        { "<ul><li>a</li></ul>", "ul[li['a']]" },
        { "<ol start=\"3\"><li>a</li></ol>", "ol3[li['a']]" },
        { "<ol start=\"-1\"><li>a</li></ol><ol start=\"word\"><li>b</li></ol>", "ol1[li['a']] ol1[li['b']]" },
        { "<ol start=\"0\"><li>a</li></ol><ol start=\"+4\"><li>b</li></ol><ol start=\"1234567890\"><li>c</li></ol>",
          "ol0[li['a']] ol4[li['b']] ol1[li['c']]" },
        { "<strong>s</strong><b>b</b><em>e</em><i>i</i><s>x</s><del>d</del>", "strong['s'] strong['b'] em['e'] em['i'] del['x'] del['d']" },
        { "<a>x</a><a href=\"\">y</a><a href=\"u\" title=\"t\">z</a>", "'xy' a(u)['z']" },
        { "<img src=\"p.png\">", "img(p.png)['']" },
        { "<img alt=\"no source\">", "" },
        { "<code>a <b>b</b></code>", "`a b`" },
        { "a<br>b<hr>", "'a' br 'b' hr" },
        { "<input type=\"checkbox\" checked><input type=\"checkbox\"><input type=\"Checkbox\"><input type=\"text\">", "[x] [ ]" },
        { "<pre><code class=\"language-diff\">- a\n+ b</code></pre>", "code:diff['- a\\n+ b\\n']" },
        { "<pre><span>a</span><code class=\"lang-x\">b</code></pre>", "code:['ab\\n']" },
        { "<table><tr><th align=\"center\">h</th><td align=\"right\">i</td></tr><tr><td align=\"left\">1</td><td>2</td></tr></table>",
          "table[thead[td['h'] td['i']] tr[td['1'] td['2']]]" },
        { "<table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td><td>3</td></tr><tr><td>x</td><td>y</td></tr></table>",
          "table[thead[td['a'] td['b']] tr[td['1'] td['2']] tr[td['x'] td['y']]]", { "backend.mergedTable" } },
        { "<table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>1</td><td>2</td></tr><tr><td>x</td></tr></table>",
          "table[thead[td['a'] td['b'] td['c']] tr[td['1'] td['2'] td[]] tr[td['x'] td[] td[]]]",
          { "backend.mergedTable", "backend.mergedTable" } },
        { "<table><tr></tr><tr><td>lost</td></tr></table>", "" },
        { "<table><tr><td><p>a</p><p>b</p></td></tr></table>", "table[thead[td['ab']]]" },
        { "<u>u</u><sup>2</sup><sub>i</sub><mark>m</mark>", "'u' sup['2'] sub['i'] <mark> 'm' </mark>" },
    };
    for (const auto& row : rows) {
        auto got = walk(row.html);
        EXPECT_EQ(got.dump, row.model) << row.html;
        EXPECT_EQ(got.warnings, row.warnings) << row.html;
    }
    // The first row's cells give the columns' alignment; later rows' do not.
    std::vector<LocalizedMessage> warnings;
    // The dump doesn't show alignments, so they are read from the table's tag instead. "RIGHT"
    // counts as right whatever its case, "justify" gives None, and the "left" in the second row
    // leaves the first column centred.
    auto table = import_html("<table><tr><th align=\"center\">h</th><td align=\"RIGHT\">i</td><td align=\"justify\">j</td></tr>"
                             "<tr><td align=\"left\">1</td><td>2</td><td>3</td></tr></table>",
                             warnings);
    // Stops the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)[0].tag->alignments, (std::vector<Alignment> { Alignment::Center, Alignment::Right, Alignment::None }));
}

TEST(HtmlImport, ThePageComesInAsBlocksMarkdownCanHold)
{
    // Loose content in a list is placed by what stands before it: "before" has no item yet and
    // gets its own, while "between" joins the item holding "a". A link opened inside a link ends
    // the outer one, so the two come out side by side. Blocks flattened into a heading, a strong
    // or a table cell are parted by one space, as in 'x y'.
    const Row rows[] = {
        // The body only; scripts and styles go with their content, wrappers without.
        { "<html><head><title>T</title><style>p{}</style><script>x()</script></head><body><main><p>a</p></main>"
          "<script>alert(1)</script><style>.x{}</style></body></html>",
          "p['a']" },
        { "text and <b>bold</b>", "p['text and ' strong['bold']]" },
        { "<frameset><frame src=\"a.html\"></frameset>", "" },
        // Handlers, styles, ids and classes are gone; unsafe addresses are dropped.
        { "<p onclick=\"x()\" style=\"color:red\" id=\"i\" class=\"c\"><a href=\"javascript:alert(1)\">j</a> "
          "<a href=\"mailto:a@b.c\">m</a> <a href=\"https://e.com\">h</a></p>",
          "p['j ' a(mailto:a@b.c)['m'] ' ' a(https://e.com)['h']]" },
        { "<img src=\"javascript:x\"><img src=\"file:///etc/passwd\" alt=\"f\"><img src=\"/etc/passwd\"><img src=\"../up.png\">",
          "p[img(file:///etc/passwd)['f'] img(/etc/passwd)[] img(../up.png)[]]" },
        // White space runs together and leaves the ends of lines.
        { "<p>\n   a\n   <b> b </b>   c\n</p>", "p['a ' strong['b'] ' c']" },
        { "<ul>\n  <li>\n    one\n  </li>\n  <li><p>two</p><p>three</p></li>\n</ul>", "ul[li[p['one']] li[p['two'] p['three']]]" },
        { "<ul><li><input type=\"checkbox\" checked> done</li></ul>", "ul[li[[x] ' done']]" },
        // Blocks inside a line give their text inline; stray items make a list.
        { "<h1><div>x</div><div>y</div></h1>", "h1#['x y']" },
        { "<strong><p>a</p><p>b</p></strong>", "p[strong['a b']]" },
        { "<li>stray</li><p>then</p>", "ul[li['stray']] p['then']" },
        { "<div><li><p>x</p>y<hr></li><li>z</li></div>", "ul[li[p['x'] p['y'] hr] li[p['z']]]" },
        { "<ul>before<li>a</li><p>between</p><li>b</li></ul>", "ul[li[p['before']] li[p['a'] p['between']] li[p['b']]]" },
        { "<a href=\"x\">out <a href=\"y\">in</a></a>", "p[a(x)['out '] a(y)['in']]" },
        { "<table><tr><td><ul><li>a</li><li>b</li></ul></td></tr></table>", "table[thead[td['a b']]]" },
        { "<h2> </h2><p>\n</p>", "" },
    };
    for (const auto& row : rows) {
        auto got = page(row.html);
        EXPECT_EQ(got.dump, row.model) << row.html;
        EXPECT_EQ(got.warnings, row.warnings) << row.html;
    }
}

// Whatever the page, the Markdown written from its model reads back as that model.
TEST(HtmlImport, ItsMarkdownReadsBackAsTheModel)
{
    // Packed with text that Markdown would take for syntax if written as it stands: stars, a
    // leading "1.", a pipe in a cell, a backtick inside code, a fence inside a code block, spaces
    // in addresses, and paragraphs starting with four spaces or a tab. The bold and italic runs
    // have spaces at their inner edges, where emphasis marks would not close or open.
    std::string html = "<h1>Title with *stars* and #</h1><p>1. not a list, <b>bold </b>and <i> italic</i>_</p>"
                       "<ol start=\"7\"><li>seven<ul><li>inner</li></ul></li><li>eight</li></ol>"
                       "<blockquote><p>q</p><pre><code>code\n```\n</code></pre></blockquote><hr>"
                       "<table><tr><th>a|b</th><th align=\"right\">c</th></tr><tr><td>1<br>2</td><td>`x`</td></tr></table>"
                       "<p><a href=\"https://e.com/a b\" title=\"t\">link</a> <img src=\"p q.png\" alt=\"a [b]\"> "
                       "<code>a`b</code></p><p>    indented</p><p>\ttab</p><h2>two<br>lines</h2>"
                       "<h3>three<br> on one</h3><ul><li><p>loose</p></li><li>too</li></ul>";
    std::vector<LocalizedMessage> warnings;
    auto model = import_html(html, warnings);
    ASSERT_TRUE(model);
    auto markdown = model_to_markdown(*model);
    ASSERT_TRUE(markdown) << debug_error(markdown.error());
    // Adds to the same warnings as the import. This test compares models and doesn't look at them.
    auto back = parse_conversion_model(*markdown, warnings);
    ASSERT_TRUE(back);
    // Headings read back with their anchors, which an import does not make.
    for (auto& node : *back)
        if (node.is(TagKind::Heading))
            node.tag->id.clear();
    // Dumps are compared rather than nodes, and the Markdown is printed on a mismatch because it
    // is the step between the two models.
    EXPECT_EQ(testing::dump(*back), testing::dump(*model)) << *markdown;
}

TEST(HtmlImport, NestingIsRefusedPastItsLimitAndFastAtAnyDepth)
{
    // Puts "x" inside the given number of div elements. The divs leave no trace in the model, so a
    // depth that is accepted gives a single paragraph.
    auto nested = [](std::size_t depth) {
        std::string html;
        for (std::size_t i = 0; i < depth; ++i)
            html += "<div>";
        html += "x";
        for (std::size_t i = 0; i < depth; ++i)
            html += "</div>";
        return html;
    };
    // The two sides of the limit: 128 levels still pass and 129 are refused.
    EXPECT_EQ(page(nested(128)).dump, "p['x']");
    EXPECT_EQ(page(nested(129)).dump, "error backend.limit subject=backend.depth limit=128");
    // Far beyond the limit the answer must be the same error, which rules out a crash from one
    // stack frame per level.
    EXPECT_EQ(page(nested(1000000)).dump, "error backend.limit subject=backend.depth limit=128");
    // A page of many unclosed paragraphs and items is not deep at all.
    std::string flat;
    // No end tags are written, but a new li closes the one still open, so the 20000 rounds become
    // siblings instead of levels.
    for (int i = 0; i < 20000; ++i)
        flat += "<p>p<li>l<br>";
    // Four characters are enough to tell a model, which starts with a paragraph, from a dump
    // starting with "error".
    EXPECT_EQ(page(flat).dump.substr(0, 4), "p['p");
}

}
}

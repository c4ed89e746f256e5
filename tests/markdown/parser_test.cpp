/*
 * Pins what the parser gives for single constructs in three views: events as JSON through dump,
 * source text through slices, and HTML through render_html. Each test picks its own options, and
 * some leave an extension off to show that its marks stay plain text. Others cover definition
 * lookup, very deep nesting and find_link_lines, whose answer also depends on the files on disk.
 */
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "markdown/html_renderer.h"
#include "markdown/link_lines.h"
#include "markdown/markdown_ast.h"
#include "markdown/parser.h"

namespace kavelu::markdown {
namespace {

std::string dump(std::string_view text, Option options)
{
    auto parsed = parse_events(text, options);
    auto json = nlohmann::json::array();
    for (const auto& e : parsed.events)
        json.push_back(event_to_json(e));
    return json.dump();
}

// Gives the source behind each event of one kind, in event order. A range is half-open and counts
// bytes, so the length passed to substr is end minus begin.
std::vector<std::string> slices(std::string_view text, Option options, EventKind kind)
{
    auto parsed = parse_events(text, options);
    std::vector<std::string> list;
    for (const auto& e : parsed.events) {
        if (e.kind == kind)
            list.push_back(std::string(text.substr(e.range.begin, e.range.end - e.range.begin)));
    }
    return list;
}

TEST(Parser, BackslashEscapeStartsANewTextEvent)
{
    EXPECT_EQ(dump("a \\(x\\)b", Option::None),
              R"([{"Start":"Paragraph"},{"Text":"a "},{"Text":"(x"},{"Text":")b"},{"End":"Paragraph"}])");
    // Each range starts after the backslash, so the backslash belongs to no Text event and every
    // slice here equals its event's text.
    EXPECT_EQ(slices("a \\(x\\)b", Option::None, EventKind::Text), (std::vector<std::string>{"a ", "(x", ")b"}));
}

TEST(Parser, HtmlBlockArrivesOneEventPerLine)
{
    // Each Html event keeps the line feed that ends its line.
    EXPECT_EQ(dump("<div>\n<b>x</b>\n</div>\n", Option::None),
              R"([{"Start":"HtmlBlock"},{"Html":"<div>\n"},{"Html":"<b>x</b>\n"},{"Html":"</div>\n"},{"End":"HtmlBlock"}])");
}

TEST(Parser, MetadataBlocks)
{
    auto options = Option::YamlStyleMetadataBlocks | Option::PlusesDelimitedMetadataBlocks;
    // The fences give no text of their own, and what follows the closing one is parsed as usual.
    EXPECT_EQ(dump("---\na: 1\n---\nx\n", options),
              R"([{"Start":{"MetadataBlock":"YamlStyle"}},{"Text":"a: 1\n"},{"End":{"MetadataBlock":"YamlStyle"}},{"Start":"Paragraph"},{"Text":"x"},{"End":"Paragraph"}])");
    EXPECT_EQ(dump("+++\na = 1\n+++\n", options),
              R"([{"Start":{"MetadataBlock":"PlusesStyle"}},{"Text":"a = 1\n"},{"End":{"MetadataBlock":"PlusesStyle"}}])");
    // Unclosed, or not at the start: no metadata.
    EXPECT_EQ(dump("---\na: 1\n", options).find("MetadataBlock"), std::string::npos);
    // Here each --- underlines the line above it as a heading.
    EXPECT_EQ(dump("x\n---\na\n---\n", options).find("MetadataBlock"), std::string::npos);
}

TEST(Parser, MathAlertsAndHeadingAttributes)
{
    EXPECT_EQ(dump("$x^2$ and $$\\sum$$", Option::Math),
              R"([{"Start":"Paragraph"},{"InlineMath":"x^2"},{"Text":" and "},{"DisplayMath":"\\sum"},{"End":"Paragraph"}])");
    // Two prices on one line are not math, and the text stays in one event.
    EXPECT_EQ(dump("$5 and $6", Option::Math), R"([{"Start":"Paragraph"},{"Text":"$5 and $6"},{"End":"Paragraph"}])");
    // The [!WARNING] line turns into the quote's kind, on both the start and the end event, and
    // leaves no text behind.
    EXPECT_EQ(dump("> [!WARNING]\n> Hot\n", Option::GithubAlerts),
              R"([{"Start":{"BlockQuote":"Warning"}},{"Start":"Paragraph"},{"Text":"Hot"},{"End":"Paragraph"},{"End":{"BlockQuote":"Warning"}}])");
    EXPECT_EQ(dump("> [!NOTE]\n> Hot\n", Option::None).find("Note"), std::string::npos);
    // The braces and the space before them leave the heading's text: #top becomes the id, .big a
    // class, and k=v a pair in attrs.
    EXPECT_EQ(dump("# T {#top .big k=v}\n", Option::HeadingAttributes),
              R"([{"Start":{"Heading":{"attrs":[["k","v"]],"classes":["big"],"id":"top","level":"H1"}}},{"Text":"T"},{"End":{"Heading":"H1"}}])");
}

TEST(Parser, SmallerExtensions)
{
    // With both extensions on, one tilde means subscript and two mean strikethrough.
    EXPECT_EQ(render_html("H~2~O and x^2^ and ~~gone~~", Option::SuperscriptSubscript | Option::Strikethrough),
              "<p>H<sub>2</sub>O and x<sup>2</sup> and <del>gone</del></p>\n");
    // Two hyphens give an en dash, three an em dash, and three dots an ellipsis. The apostrophe
    // becomes the same sign as a closing single quote.
    EXPECT_EQ(render_html("\"Hi\" -- it's... done---", Option::SmartPunctuation),
              "<p>\u201cHi\u201d \u2013 it\u2019s\u2026 done\u2014</p>\n");
    // has_pothole tells whether a | parts the target from the shown text; without one, the target
    // itself is the text.
    EXPECT_EQ(dump("[[Page|shown]] [[Other]]", Option::WikiLinks),
              R"([{"Start":"Paragraph"},{"Start":{"Link":{"dest_url":"Page","id":"","link_type":{"WikiLink":{"has_pothole":true}},"title":""}}},{"Text":"shown"},{"End":"Link"},)"
              R"({"Text":" "},{"Start":{"Link":{"dest_url":"Other","id":"","link_type":{"WikiLink":{"has_pothole":false}},"title":""}}},{"Text":"Other"},{"End":"Link"},{"End":"Paragraph"}])");
}

TEST(Parser, DefinitionLists)
{
    // "After" has no marker and no blank line before it, so it continues the second definition.
    EXPECT_EQ(render_html("Term\n: One\n: Two\nAfter\n", Option::DefinitionList),
              "<dl>\n<dt>Term</dt>\n<dd>One</dd>\n<dd>Two\nAfter</dd>\n</dl>\n");
    // The blank line between the entries puts paragraphs in both definitions, the last one
    // included, yet a single dl holds them all.
    EXPECT_EQ(render_html("A\n: a\n\nB\n: b\n", Option::DefinitionList),
              "<dl>\n<dt>A</dt>\n<dd>\n<p>a</p>\n</dd>\n<dt>B</dt>\n<dd>\n<p>b</p>\n</dd>\n</dl>\n");
    EXPECT_EQ(render_html("Term\n: One\n", Option::None), "<p>Term\n: One</p>\n");
}

TEST(Parser, ImageAndDefinitionRanges)
{
    std::string text = "![a](p.png) ![b][r]\n\n[r]: <q r.png> \"t\"\n";
    // The parser is driven by hand here because find_definition is asked of the same object once
    // next has run out of events.
    Parser parser(text, all_options);
    std::vector<Range> images;
    while (auto e = parser.next()) {
        if (e->kind == EventKind::Start && e->tag.kind == TagKind::Image)
            images.push_back(e->range);
    }
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(text.substr(images[0].begin, images[0].end - images[0].begin), "![a](p.png)");
    EXPECT_EQ(text.substr(images[1].begin, images[1].end - images[1].begin), "![b][r]");
    // The lookup ignores case and outer spaces: " R " finds the definition of r.
    auto def = parser.find_definition(" R ");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->dest, "q r.png");
    EXPECT_EQ(def->title, "t");
    // The range covers the whole definition, angle brackets and title included, but not its line
    // feed, while dest comes without the brackets.
    EXPECT_EQ(text.substr(def->range.begin, def->range.end - def->range.begin), "[r]: <q r.png> \"t\"");
}

TEST(Parser, PathologicalInputsStayShallowAndFinish)
{
    // Deep nesting of every kind parses without recursion.
    std::string quotes(200000, '>');
    std::string lists;
    // Line i is indented by 2 * i spaces, the width of the markers above it, so each item nests in
    // the one before. That makes 3000 levels in about 9 MB of text, nearly all of it spaces.
    for (int i = 0; i < 3000; ++i)
        lists += std::string(size_t(i) * 2, ' ') + "- a\n";
    for (const auto& text : {quotes, lists, std::string(200000, '['), std::string(200000, '*') + "a"}) {
        auto html = render_html(text, all_options);
        // Getting here is the real check: running out of stack would end the whole test program.
        // The HTML itself is only asked not to be empty.
        EXPECT_FALSE(html.empty());
    }
}

// A block keeps only what its kind needs: a fence's info string and a footnote's label
// are read again from the block's first line, a list's first number, a fence's length
// and a term's previous block share one slot, and quotes nest without a record each of
// anything else. Each shape gives what it gave when every block kept everything.
TEST(Parser, BlockDetailsKeptSmallReadBackTheSame)
{
    // A length of 300 does not fit in eight bits: it would wrap to 44, and the line of 299
    // backticks inside would then close the fence. The line that does close it has 301, since a
    // closing fence may be longer than its opener.
    const std::string long_fence(300, '`');
    struct Case {
        std::string markdown;
        std::string html;
    } cases[] = {
        {"```` \tpy  extra\t \r\nx\r\n````\r\n", "<pre><code class=\"language-py\">x\n</code></pre>\n"},
        {"> ~~~ ru\\~by &amp;  \n> a\n>  ~~~\n",
         "<blockquote>\n<pre><code class=\"language-ru~by\">a\n</code></pre>\n</blockquote>\n"},
        {"- ```\tjs\n  b\n  ```\n", "<ul>\n<li>\n<pre><code class=\"language-js\">b\n</code></pre>\n</li>\n</ul>\n"},
        // A fence longer than a byte counts: a shorter one inside does not close it.
        {long_fence + " x\n" + long_fence.substr(1) + "\nin\n" + long_fence + "`\n",
         "<pre><code class=\"language-x\">" + long_fence.substr(1) + "\nin\n</code></pre>\n"},
        {"> 123456789. a\n>\n>     b\n",
         "<blockquote>\n<ol start=\"123456789\">\n<li>a</li>\n</ol>\n<pre><code>b\n</code></pre>\n</blockquote>\n"},
        {"> 123456789.    a\n>\n>               b\n",
         "<blockquote>\n<ol start=\"123456789\">\n<li>\n<p>a</p>\n<p>b</p>\n</li>\n</ol>\n</blockquote>\n"},
        {"b[^m]\n\n> [^m]: q\r\n",
         "<p>b<sup class=\"footnote-ref\"><a href=\"#fn-m\" id=\"fnref-m\" data-footnote-ref>1</a></sup></p>\n"
         "<blockquote>\n</blockquote>\n<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-m\">\n"
         "<p>q <a href=\"#fnref-m\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to content\">↩</a></p>\n"
         "</li>\n</ol>\n</section>\n"},
        // Terms after a paragraph and after a definition list join the list before them.
        {"P\n\n: d\n\nQ\n: e\n\nR\n: f\n",
         "<p>P</p>\n<p>: d</p>\n<dl>\n<dt>Q</dt>\n<dd>\n<p>e</p>\n</dd>\n<dt>R</dt>\n<dd>\n<p>f</p>\n</dd>\n</dl>\n"},
        // Deep and empty quotes, a lazy line, empty items in and around quotes.
        {">>>>\n>> a\nlazy\n\n>\n> -\n>\n- >\n",
         "<blockquote>\n<blockquote>\n<blockquote>\n<blockquote>\n</blockquote>\n</blockquote>\n<p>a\nlazy</p>\n"
         "</blockquote>\n</blockquote>\n<blockquote>\n<ul>\n<li></li>\n</ul>\n</blockquote>\n<ul>\n<li>\n"
         "<blockquote>\n</blockquote>\n</li>\n</ul>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_html(c.markdown, all_options), c.html) << c.markdown;

    std::string text = "> ``` \tpy  extra\t \r\n> x\n\n[^a b]\n\n[^lbl]: q\r\n";
    std::vector<std::string> infos;
    for (const auto& e : parse_events(text, all_options).events) {
        if (e.kind == EventKind::Start && (e.tag.kind == TagKind::CodeBlock || e.tag.kind == TagKind::FootnoteDefinition))
            infos.emplace_back(e.tag.info);
    }
    // Outer blanks and the carriage return are cut from the info string, while the two spaces
    // inside it stay. [^a b] has no colon after it, so it defines no footnote and adds nothing.
    EXPECT_EQ(infos, (std::vector<std::string>{"py  extra", "lbl"}));
}

TEST(Parser, UnclosedInlineHtmlDoesNotHideLaterHtml)
{
    // Each earlier opener lacks its own end: a comment needs -->, an instruction ?>, and CDATA
    // ]]>, while <!-x has no letter after the mark. Only <!Y is closed by the plain > and passes
    // through as HTML.
    EXPECT_EQ(render_html("a <!-x <!-- b <? c <![CDATA[ d <!Y >", Option::None),
              "<p>a &lt;!-x &lt;!-- b &lt;? c &lt;![CDATA[ d <!Y ></p>\n");
    // The second <!-- is just text inside the first comment, which runs to the only -->.
    EXPECT_EQ(render_html("a <!-- b <!-- c -->", Option::None), "<p>a <!-- b <!-- c --></p>\n");
}

TEST(HtmlRenderer, NulBecomesTheReplacementCharacter)
{
    // The length 8 is given because a view made from the bare literal would stop at the first NUL.
    // The expected text is split before "b" because b is a hex digit and would be read as part of
    // \xbd.
    EXPECT_EQ(render_html(std::string_view("a\0b `c\0`", 8), Option::None),
              "<p>a\xef\xbf\xbd" "b <code>c\xef\xbf\xbd</code></p>\n");
}

TEST(LinkLines, ReportsRelativeLinksThatReachNothing)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    auto folder = std::filesystem::temp_directory_path() / ("kavelu-links-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "img");
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the links are looked up.
    std::ofstream(folder / "a b.md") << "x";
    std::string text = "[x](img/p.png)\n[y](#top)\n[z](tel:123)\n![w](/abs.png)\n[v](../other-missing.md#s)\n"
                       "[ok](a%20b.md)\n[[wiki-missing]]\n";
    EXPECT_EQ(find_link_lines(text, folder), (std::vector<uint64_t>{1, 5, 7}));
    std::ofstream(folder / "img" / "p.png") << "x";
    EXPECT_EQ(find_link_lines(text, folder), (std::vector<uint64_t>{5, 7}));
    std::filesystem::remove_all(folder);
}

}
}

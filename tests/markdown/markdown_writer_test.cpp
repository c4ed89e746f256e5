/*
 * Checks write_markdown by a round trip: text is parsed to events, written back as Markdown, and
 * both texts are rendered to HTML. The written Markdown may differ from its source as long as the
 * HTML agrees. The hand-picked cases run with extensions on and must match exactly; the spec
 * examples run with none, are compared after normalize_html, and only a share of them has to
 * match.
 */
#include <gtest/gtest.h>

#include "markdown/html_renderer.h"
#include "markdown/markdown_writer.h"
#include "markdown/parser.h"
#include "markdown/support/spec_examples.h"

namespace kavelu::markdown {
namespace {

constexpr Option gfm = Option::Tables | Option::Footnotes | Option::Strikethrough | Option::TaskLists;

std::string round_trip(std::string_view text, Option options)
{
    auto parsed = parse_events(text, options);
    // The writer gets the events and not the source, so whatever the events leave out cannot come
    // back.
    return write_markdown(parsed.events);
}

TEST(MarkdownWriter, WritesWhatReadsAsTheSameDocument)
{
    const char* cases[] = {
        "# Title\n\nSome *emphasis*, **strong**, `code` and [a link](/url \"title\").\n",
        "> quote\n> > nested\n\n- one\n- two\n  - three\n\n1. first\n2. second\n",
        "```rust\nfn main() {}\n```\n\n    indented\n\n***\n",
        "Text with \\*stars\\*, <b>html</b>, &amp; an entity and a hard  \nbreak.\n",
        "| a | b |\n|:--|--:|\n| 1 | 2 |\n\n- [ ] task\n- [x] done\n\n~~gone~~\n",
        "Note[^1].\n\n[^1]: The note.\n",
        "![alt *text*](img.png) and <https://example.com> and a [ref][r].\n\n[r]: /dest\n",
        "- a\n\n- b\n\n<div>\nraw\n</div>\n",
        "- a\n- b\n\n* c\n",
        "1\\. not a list\n\n\\# not a heading\n\n# closing \\#\n\n\\> not a quote\n",
        "````\n```\ninner fence\n```\n````\n",
        // Headings of more than one line, whose first line would read as something else.
        "Title on\ntwo lines\n===\n\nSub  \nheading\n---\n",
        "1\\. numbered\nheading\n---\n\n\\- dash\nheading\n===\n\n- in an item\n  heading\n  ---\n",
        // Spaces the text itself ends a line with.
        "ends in a space&#32;\n\nline&#32;\nbreak&#32;&#32;\n\n# heading&#32;\n",
    };
    for (const char* text : cases) {
        auto written = round_trip(text, gfm);
        EXPECT_EQ(render_html(written, gfm), render_html(text, gfm)) << "source:\n" << text << "written:\n" << written;
    }
}

TEST(MarkdownWriter, KeepsMostSpecExamples)
{
    auto examples = load_spec_examples();
    ASSERT_FALSE(examples.empty());
    size_t kept = 0;
    for (const auto& ex : examples) {
        auto written = round_trip(ex.markdown, Option::None);
        if (normalize_html(render_html(written, Option::None)) == normalize_html(render_html(ex.markdown, Option::None)))
            ++kept;
    }
    std::printf("Markdown writer: %zu of %zu spec examples read back the same\n", kept, examples.size());
    // Multiplying before dividing keeps the whole-number share close: 12 examples give 96 / 10 =
    // 9, so at least 10 must be kept.
    EXPECT_GT(kept, examples.size() * 8 / 10);
}

}
}

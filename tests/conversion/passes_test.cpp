/*
 * Exercises the passes that read or rewrite a parsed model, and the writer that turns a model back
 * into Markdown. Most cases parse a snippet with parsed(), run a pass on the model in place and
 * compare its dump; the writer's tests compare Markdown, some of them from nodes built by hand.
 * Footnotes take two steps in a fixed order: number_footnotes edits the model and returns the
 * notes, and append_notes_section then takes those notes to build the closing section.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conversion/model/alerts.h"
#include "conversion/model/footnotes.h"
#include "conversion/model/heading_slugs.h"
#include "conversion/model/import_lists.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/table_of_contents.h"
#include "conversion/model/to_markdown.h"
#include "conversion/model/walkers.h"
#include "conversion/support/dump.h"

namespace kavelu::conversion {
namespace {

using testing::dump;

// Drops the parser's warnings. A failed parse is recorded as a test failure and yields an empty
// model, so the caller carries on; check for that before using front().
ConversionModel parsed(std::string_view text)
{
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(text, warnings);
    EXPECT_TRUE(model) << text;
    return model ? std::move(*model) : ConversionModel {};
}

TEST(HeadingSlugs, FixtureTable)
{
    std::ifstream in(KAVELU_SOURCE_DIR "/tests/fixtures/conversion/slugs.json");
    auto table = nlohmann::json::parse(in);
    for (const auto& c : table["slugs"])
        EXPECT_EQ(heading_slug(c["text"].get<std::string>()), c["slug"].get<std::string>()) << c["text"];
    // The headings of a sequence go in together, because a slug depends on those before it: a
    // repeat gets a suffix.
    for (const auto& c : table["sequences"])
        EXPECT_EQ(unique_heading_slugs(c["texts"].get<std::vector<std::string>>()),
                  c["slugs"].get<std::vector<std::string>>());
}

TEST(InlineText, ReadsTextCodeMathAndBreaks)
{
    // A link gives its text and an image its alt text, a hard break becomes a newline, and a
    // footnote reference adds nothing.
    struct Case {
        const char* markdown;
        const char* text;
    } cases[] = {
        { "==Key== idea\n", "Key idea" },
        { "a  \nb\n", "a\nb" },
        { "[text](url) and ![alt](p.png)\n", "text and alt" },
        { "`code` $m$ x[^n] <span>y</span>\n\n[^n]: note\n", "code m x y" },
    };
    for (const auto& c : cases) {
        auto model = parsed(c.markdown);
        ASSERT_FALSE(model.empty());
        // Only the first block is read, which keeps the text of the footnote definition in the
        // last row out of the result.
        EXPECT_EQ(markdown_inline_text(model.front().children), c.text) << c.markdown;
    }
}

TEST(TableOfContents, Shapes)
{
    // Nesting follows the heading level, counted from the shallowest level in the document: with
    // "## A" and "### B", A is at the top and B one list deeper. A skipped level becomes an item
    // without text, so "### B" before "# A" starts three lists deep. A marker lists the headings
    // above it as well, and one in a document without headings just disappears. With linked set,
    // entries point at the heading ids and the list is wrapped in a nav element.
    struct Case {
        const char* markdown;
        bool linked;
        const char* model;
    } cases[] = {
        { "# A\n", false, "h1#a['A']" },
        { "[toc]\n\ntext\n", false, "p['text']" },
        { "[toc]\n\n[toc]\n\n# A\n", false, "ul[li['A']] ul[li['A']] h1#a['A']" },
        { "[toc]\n\n## A\n\n### B\n\n## C\n", false,
          "ul[li['A' ul[li['B']]] li['C']] h2#a['A'] h3#b['B'] h2#c['C']" },
        { "[toc]\n\n# A\n\n### B\n", false, "ul[li['A' ul[li[ul[li['B']]]]]] h1#a['A'] h3#b['B']" },
        { "[toc]\n\n### B\n\n# A\n", false, "ul[li[ul[li[ul[li['B']]]]] li['A']] h3#b['B'] h1#a['A']" },
        { "# Up\n\n[toc]\n\n# Down\n", false, "h1#up['Up'] ul[li['Up'] li['Down']] h1#down['Down']" },
        { "[toc]\n\n# Intro\n\n# Intro\n", true,
          "html'<nav class=\"toc\">\\n' ul[li[a(#intro)['Intro']] li[a(#intro-1)['Intro']]] html'</nav>\\n' "
          "h1#intro['Intro'] h1#intro-1['Intro']" },
        { "[toc]\n\n# **Bold** title\n", false, "ul[li['Bold title']] h1#bold-title[strong['Bold'] ' title']" },
        { "> [toc]\n\n# A\n", false, "quote[p['[toc]']] h1#a['A']" },
    };
    for (const auto& c : cases) {
        auto model = parsed(c.markdown);
        insert_table_of_contents(model, c.linked);
        EXPECT_EQ(dump(model), c.model) << c.markdown;
    }
}

// Joins the notes into one line, such as "1: p['X'] | 2: p['Y']", and gives an empty string when
// there are none.
std::string notes_dump(const std::vector<NumberedNote>& notes)
{
    std::string out;
    for (const auto& n : notes)
        out += (out.empty() ? "" : " | ") + std::to_string(n.number) + ": " + dump(n.content);
    return out;
}

TEST(Footnotes, NumberingOrders)
{
    // Numbers follow the first citation in document order, and a definition's own text is read
    // where the definition stands. In the fourth row the paragraph cites a and c before the
    // definition of a cites b, so b is 3; in the fifth that definition comes before the paragraph
    // citing c, so b is 2 and c is 3. Labels match without regard to case, the Greek final sigma
    // included, and the first of two equal definitions wins. Uncited notes vanish, and a reference
    // without a definition stays text.
    struct Case {
        const char* markdown;
        const char* model;
        const char* notes;
    } cases[] = {
        { "a[^x] b[^y] c[^x]\n\n[^y]: Y\n\n[^x]: X\n", "p['a' ^1 ' b' ^2 ' c' ^1]", "1: p['X'] | 2: p['Y']" },
        { "a[^Note] b[^note]\n\n[^note]: lower\n\n[^Note]: upper\n", "p['a' ^1 ' b' ^1]", "1: p['lower']" },
        { "a[^ΣΑΣ] b[^σας]\n\n[^σας]: sigma\n", "p['a' ^1 ' b' ^1]", "1: p['sigma']" },
        { "a[^a] c[^c]\n\n[^a]: A cites[^b]\n\n[^c]: C\n\n[^b]: B\n", "p['a' ^1 ' c' ^2]",
          "1: p['A cites' ^3] | 2: p['C'] | 3: p['B']" },
        { "a[^a]\n\n[^a]: A cites[^b]\n\nc[^c]\n\n[^c]: C\n\n[^b]: B\n", "p['a' ^1] p['c' ^3]",
          "1: p['A cites' ^2] | 2: p['B'] | 3: p['C']" },
        { "no notes\n", "p['no notes']", "" },
        { "a[^x]\n\n[^x]: X\n\n[^unused]: U\n", "p['a' ^1]", "1: p['X']" },
        { "a[^missing] b[^x]\n\n[^x]: X\n", "p['a[^missing] b' ^1]", "1: p['X']" },
        { "> q[^x]\n\n| t |\n|---|\n| c[^y] |\n\n[^x]: X\n\n[^y]: Y\n", "quote[p['q' ^1]] table[thead[td['t']] tr[td['c' ^2]]]",
          "1: p['X'] | 2: p['Y']" },
    };
    for (const auto& c : cases) {
        auto model = parsed(c.markdown);
        // Changes the model as well as returning the notes: references now carry numbers and the
        // definitions are gone from the blocks, so the dump has to come afterwards.
        auto notes = number_footnotes(model);
        EXPECT_EQ(dump(model), c.model) << c.markdown;
        EXPECT_EQ(notes_dump(notes), c.notes) << c.markdown;
    }
}

TEST(Footnotes, LabelWalksKeepTheirListInFront)
{
    auto model = parsed("x[^b] y[^a] z[^b] w[^c] v[^Note] u[^note]\n\n[^a]: A\n[^b]: B\n[^c]: C\n[^note]: N\n");
    // A label already in the list keeps its place and is not added again. A reference's number is
    // its label's position counted from one, so c is 1 although the text cites it third, and b and
    // a become 2 and 3.
    std::vector<std::string> labels { "c" };
    collect_footnote_labels(model, labels);
    // The walks compare labels as written; the numbering hands them lower-cased ones.
    EXPECT_EQ(labels, (std::vector<std::string> { "c", "b", "a", "Note", "note" }));
    renumber_footnote_refs(model, labels);
    // These two walks leave the definitions in the model, so the dump is cut before the first of
    // them and only the paragraph is compared.
    EXPECT_EQ(dump(model).substr(0, dump(model).find(" fn:")), "p['x' ^2 ' y' ^3 ' z' ^2 ' w' ^1 ' v' ^4 ' u' ^5]");
    std::string many;
    // Ten notes bring in a two-digit number and a label, l1, that is a prefix of another, l10.
    for (int i = 1; i <= 10; ++i)
        many += "[^l" + std::to_string(i) + "]";
    many += "\n\n";
    for (int i = 1; i <= 10; ++i)
        many += "[^l" + std::to_string(i) + "]: n\n";
    auto tenth = parsed(many);
    auto notes = number_footnotes(tenth);
    ASSERT_EQ(notes.size(), 10u);
    // The references stand side by side in the first paragraph, so its last child is the tenth; it
    // keeps its number as decimal text.
    EXPECT_EQ(tenth.front().children.back().text, "10");
}

TEST(Footnotes, NotesSection)
{
    // The number is put in front of a note's opening paragraph. A note that opens with a list or
    // an HTML block gets "1." as a paragraph of its own, with that block after it. Notes come in
    // number order even when defined in reverse. An empty title still makes a title paragraph, but
    // without cited notes no section is added.
    struct Case {
        const char* markdown;
        const char* title;
        const char* model;
    } cases[] = {
        { "a[^1]\n\n[^1]: Source\n", "Notes", "p['a' ^1] p[strong['Notes']] p['1. Source']" },
        { "a[^1]\n\n[^1]: - one\n", "", "p['a' ^1] p[strong['']] p['1.'] ul[li['one']]" },
        { "a[^1] b[^2]\n\n[^2]: Two\n\n    more\n\n[^1]: One\n", "Notes",
          "p['a' ^1 ' b' ^2] p[strong['Notes']] p['1. One'] p['2. Two'] p['more']" },
        { "a\n\n[^u]: uncited\n", "Notes", "p['a']" },
        // A definition opening inside another is a note of its own, not a block in the first one's text.
        { "a[^1] b[^2]\n\n[^1]:[^2]: inner\n", "Notes", "p['a' ^1 ' b' ^2] p[strong['Notes']] p['1.'] p['2. inner']" },
        // An HTML block is a block of the note, not a piece of its numbered line.
        { "a[^1]\n\n[^1]: <div>x</div>\n", "Notes", "p['a' ^1] p[strong['Notes']] p['1.'] htmlblock[p['x']]" },
    };
    for (const auto& c : cases) {
        auto model = parsed(c.markdown);
        auto notes = number_footnotes(model);
        append_notes_section(model, c.title, std::move(notes));
        EXPECT_EQ(dump(model), c.model) << c.markdown;
        // The writer refuses nodes out of place, so this also shows that the added section is well
        // formed.
        EXPECT_TRUE(model_to_markdown(model)) << c.markdown;
    }
}

TEST(Alerts, TitlesInTheGivenLanguage)
{
    auto model = parsed("> [!WARNING]\n> Hot\n>\n> > [!NOTE]\n> > Inner\n");
    // Titles are looked up by kind, and a kind missing from the map falls back to its English
    // name, as the nested note does here. Alerts inside alerts get a title too.
    title_alert_blocks(model, { { "warning", "Attention" } });
    EXPECT_EQ(dump(model), "quote!warning[p[strong['Attention']] p['Hot'] quote!note[p[strong['Note']] p['Inner']]]");
    auto plain = parsed("> [!WARNING]\n> Hot\n");
    title_alert_blocks(plain, {});
    EXPECT_EQ(dump(plain), "quote!warning[p[strong['Warning']] p['Hot']]");
}

// Puts a writer error into the returned string, so a failed comparison prints the reason instead
// of reading a result that is not there.
std::string written(const ConversionModel& model)
{
    auto text = model_to_markdown(model);
    return text ? *text : "error: " + text.error().text();
}

ModelNode paragraph(const char* text)
{
    std::vector<ModelNode> children;
    children.push_back(ModelNode::text_leaf(text));
    return ModelNode::make(TagKind::Paragraph, std::move(children));
}

TEST(ModelToMarkdown, ImportedLists)
{
    // depth counts the lists around the item's own, so 0 is a top-level list. start matters only
    // for the item that opens a list: the 5 in the third case is ignored because that item joins
    // the list begun at 1.
    struct Item {
        unsigned depth;
        bool ordered;
        uint64_t start;
        const char* text;
    };
    // A change between bulleted and numbered at the same depth opens a new list. An item deeper
    // than any open list creates the lists above it, so depth 2 on an empty model gives "* * *
    // deep". The writer repeats the list's first number on each item instead of counting up.
    struct Case {
        std::vector<Item> items;
        const char* markdown;
    } cases[] = {
        { {}, "\n" },
                // Items hold paragraphs, so the lists are written loose.
        { { { 0, false, 1, "a" }, { 0, false, 1, "b" } }, "* a\n\n* b\n" },
        { { { 0, true, 1, "a" }, { 0, true, 1, "b" }, { 0, true, 5, "c" } }, "1. a\n\n1. b\n\n1. c\n" },
        { { { 0, true, 3, "a" }, { 0, true, 1, "b" } }, "3. a\n\n3. b\n" },
        { { { 0, false, 1, "a" }, { 0, true, 1, "b" } }, "* a\n\n1. b\n" },
        { { { 0, false, 1, "a" }, { 1, true, 1, "b" } }, "* a\n\n  1. b\n" },
        { { { 2, false, 1, "deep" } }, "* * * deep\n" },
    };
    for (const auto& c : cases) {
        ConversionModel model;
        for (const auto& i : c.items)
            push_import_list_item(model, i.depth, i.ordered, i.start, paragraph(i.text));
        EXPECT_EQ(written(model), c.markdown) << dump(model);
    }
    // A plain paragraph between numbered ones ends the list; the next opens its own.
    ConversionModel model;
    push_import_list_item(model, 0, true, 1, paragraph("a"));
    model.push_back(paragraph("plain"));
    push_import_list_item(model, 0, true, 4, paragraph("b"));
    EXPECT_EQ(dump(model), "ol1[li[p['a']]] p['plain'] ol4[li[p['b']]]");
}

TEST(ModelToMarkdown, WriterForms)
{
    // Some forms come back normalised: quotes gain a leading space, fences have four backticks,
    // and the table's delimiter row is spaced out. Others keep what they had. The second list must
    // keep its different bullet, since with the same one both would read as a single list.
    struct Case {
        const char* markdown;
        const char* written;
    } cases[] = {
        { "abc", "abc\n" },
        { "* a\n* b\n\n- c\n", "* a\n* b\n\n- c\n" },
        { "# T\n\n---\n\na  \nb ~~s~~\n", "# T\n\n---\n\na  \nb ~~s~~\n" },
        { "> [!TIP]\n> x\n", " > [!TIP]\n > x\n" },
        { "```rust\nfn\n```\n", "````rust\nfn\n````\n" },
        { "[a][r] [b] ![c][]\n\n[r]: /x \"T\"\n[b]: </y z>\n[c]: c.png\n",
          "[a][r] [b] ![c][]\n\n[r]: /x \"T\"\n[b]: </y z>\n[c]: c.png\n" },
        { "| a | b |\n|:-|-:|\n| 1 | x\\|y |\n", "| a | b |\n| :-- | --: |\n| 1 | x\\|y |\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(parsed(c.markdown)), c.written) << c.markdown;
}

TEST(ModelToMarkdown, JoinsAdjacentEmphasis)
{
    auto run = [](TagKind kind, const char* text) {
        std::vector<ModelNode> children;
        children.push_back(ModelNode::text_leaf(text));
        return ModelNode::make(kind, std::move(children));
    };
    struct Case {
        std::vector<ModelNode> inlines;
        const char* markdown;
    };
    // Two runs of the same kind side by side must be joined, because "*a**b*" reads back as one
    // emphasis around the text "a**b". Different kinds, or runs with a space between them, stay as
    // they are.
    std::vector<Case> cases;
    cases.push_back({ { run(TagKind::Emphasis, "a"), run(TagKind::Emphasis, "b") }, "*ab*\n" });
    cases.push_back({ { run(TagKind::Strong, "a"), run(TagKind::Emphasis, "b") }, "**a***b*\n" });
    cases.push_back({ { run(TagKind::Emphasis, "a"), ModelNode::text_leaf(" "), run(TagKind::Emphasis, "b") }, "*a* *b*\n" });
    {
        // Joining brings two strong runs inside together; they join too.
        auto outer1 = ModelNode::make(TagKind::Emphasis);
        outer1.children.push_back(run(TagKind::Strong, "x"));
        auto outer2 = ModelNode::make(TagKind::Emphasis);
        outer2.children.push_back(run(TagKind::Strong, "y"));
        cases.push_back({ {}, "***xy***\n" });
        cases.back().inlines.push_back(std::move(outer1));
        cases.back().inlines.push_back(std::move(outer2));
    }
    for (auto& c : cases) {
        ConversionModel model;
        // Moves the nodes out of the case, which is why the loop takes it by non-const reference.
        model.push_back(ModelNode::make(TagKind::Paragraph, std::move(c.inlines)));
        EXPECT_EQ(written(model), c.markdown);
    }
}

TEST(ModelToMarkdown, RefusesNodesOutOfPlace)
{
    // Three misplacements: an item outside a list, a list holding a paragraph directly, and a
    // paragraph inside a paragraph.
    std::vector<ConversionModel> bad(3);
    bad[0].push_back(ModelNode::make(TagKind::Item));
    bad[1].push_back(ModelNode::make(TagKind::List, {}));
    bad[1].back().children.push_back(paragraph("x"));
    bad[2].push_back(ModelNode::make(TagKind::Paragraph));
    bad[2].back().children.push_back(paragraph("nested"));
    for (const auto& model : bad) {
        auto text = model_to_markdown(model);
        // Must stop the test on unexpected success, since error() below is meaningful only for a
        // failed result.
        ASSERT_FALSE(text) << dump(model);
        EXPECT_EQ(text.error().kind(), ErrorKind::Invalid);
        EXPECT_EQ(text.error().text(), "Unexpected event while reconstructing Markdown");
    }
}

TEST(Walkers, MapTextNodesAppliesEditsAcrossLeaves)
{
    auto model = parsed("ab\\*cd *em* `code` x\n\n```\nkept\n```\n");
    std::u32string seen;
    map_text_nodes(
        model,
        [&](const std::u32string& run) {
            // Positions count code points of the whole run, with the escape resolved and the code
            // span standing as the single character U+FFFC. Here b is 1, the m of "em" is 7 and
            // the space after it is 8. The fenced block is not handed over, so seen holds one run.
            seen += run + U"|";
            // "b*c" becomes "-"; an insertion goes into the leaf holding its position.
            return std::vector<TextEdit> { { 1, 4, U"-" }, { 7, 7, U"!" }, { 8, 8, U"," } };
        },
        [](const ModelTag&) { return true; });
    EXPECT_EQ(seen, U"ab*cd em \uFFFC x|");
    EXPECT_EQ(dump(model), "p['a-d ' em['e!m'] ', ' `code` ' x'] code:['kept\\n']");
    EXPECT_EQ(markdown_inline_text(model), "a-d e!m, code xkept\n");
}

TEST(Walkers, StartsAddress)
{
    struct Case {
        const char32_t* text;
        size_t at;
        size_t length;
    } cases[] = {
        { U"see https://a.b/c.", 4, 13 },
        { U"(http://x.y/(z)) ok", 1, 14 },
        { U"www.example.com, next", 0, 15 },
        { U"mailto:me@x.org>", 0, 15 },
        { U"https://", 0, 8 },
        { U"HTTP://x", 0, 0 },
        { U"ftp://h/p\uFFFCq", 0, 9 },
        { U"www.", 0, 4 },
        { U"http://a)))", 0, 8 },
        { U"http://a(b)c))", 0, 12 },
        { U"https://x", 9, 0 },
        { U"https://x", 12, 0 },
    };
    for (const auto& c : cases) {
        std::u32string_view t(c.text);
        EXPECT_EQ(starts_address(t.data(), t.size(), c.at), c.length) << to_utf8(t);
    }
}

}
}

// The Word writer on Markdown of each kind: the body's styles, numberings and
// indents, the runs, tables, pictures, the template's parts and the package, read back
// from the written bytes.
#include <ctime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error_json.h"
#include "conversion/model/alerts.h"
#include "conversion/model/parse_model.h"
#include "conversion/template/builtin_templates.h"
#include "conversion/word/docx_writer.h"
#include "conversion/word/runs.h"
#include "conversion/word/word_document.h"
#include "exports/support/docx_reading.h"
#include "exports/support/pictures.h"

namespace kavelu::conversion {
namespace {

using testing::body_summary;
using testing::DocxPackage;
using testing::parse_part;
using testing::read_docx;

// Runs the parser and the two passes that change the model before writing, so the tests see bodies
// as write_docx gets them. The "Notes" paragraph expected by the footnote test comes from the
// title passed here, not from the writer. The model is moved out, so each call gives its caller a
// fresh one to own.
ConversionModel word_model(std::string_view markdown)
{
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(markdown, warnings);
    EXPECT_TRUE(model);
    prepare_word_footnotes(*model, "Notes");
    title_alert_blocks(*model, {});
    return std::move(*model);
}

// No chosen template and no date, so what varies is what the language decides, such as the digits:
// "ar-EG" resolves to "arab" below.
ResolvedTemplate plain_template(std::string_view lang = "en")
{
    return resolve_export_template(lang, nullptr, std::nullopt);
}

// The JSON is streamed into the failure message because one test reads many templates in a loop.
// The date stays empty unless the caller gives one; the date line test passes it as year-month-day
// text.
ResolvedTemplate template_from(std::string_view json, std::string_view lang = "en", std::optional<std::string_view> date = {})
{
    auto chosen = read_export_template(json);
    EXPECT_TRUE(chosen) << json;
    return resolve_export_template(lang, &*chosen, date);
}

// Writes and reads back in one step, so what the tests check has been through the zip container. A
// failed write is recorded with its error and yields an empty package, which lets the remaining
// cases of a loop still run. The default template is a temporary that lives until the call ends,
// long enough for the reference.
DocxPackage written(std::string_view markdown, const ResolvedTemplate& resolved = plain_template(),
                    const ExportImages& images = {})
{
    auto bytes = write_docx(word_model(markdown), images, resolved);
    EXPECT_TRUE(bytes) << (bytes ? "" : debug_error(bytes.error()));
    return bytes ? read_docx(*bytes) : DocxPackage {};
}

// One line for each body paragraph, with its properties in brackets before the text.
// "[ListParagraph num=2:0] a" gives the style, then the numbering id and the level counted from
// zero; ind, jc and bidi appear when the paragraph sets them itself. A paragraph with no brackets
// sets none of these.
std::vector<std::string> body_of(std::string_view markdown, const ResolvedTemplate& resolved = plain_template())
{
    auto main = parse_part(written(markdown, resolved).part("word/document.xml"));
    return body_summary(main);
}

// The counterpart of written() for exports that must fail. If the write succeeds after all, the
// null JSON returned differs from each expected error, so the caller's comparison fails as well
// and shows what was wanted.
nlohmann::json error_of(std::string_view markdown, const ExportImages& images = {})
{
    auto bytes = write_docx(word_model(markdown), images, plain_template());
    EXPECT_FALSE(bytes);
    return bytes ? nlohmann::json() : error_to_json(bytes.error());
}

// The limit is compared as display text, grouping commas included ("40,000,000"), so a change of
// number format breaks these tests too. The subject is a message key and goes under "labels"; in
// the "backend.failed" errors of the picture test it is plain text under "values".
nlohmann::json limit_error(const char* subject, const char* limit)
{
    return { { "code", "Localized" },
             { "message", { { "key", "backend.limit" }, { "values", { { "limit", limit } } }, { "labels", { { "subject", subject } } } } } };
}

using Lines = std::vector<std::string>;

TEST(DocxBody, BlocksTakeTheirStylesNumberingsAndIndents)
{
    struct Case {
        const char* markdown;
        Lines body;
    };
    // A thematic break is written as text in a paragraph of its own, so its characters belong to
    // the expected body. Inside a quote the quote's style and indent win over KaveluRule.
    const std::string rule = "────────────────";
    // Numbering ids start at 2 and each list takes the next one: the bullets of the third case get
    // 2, the ordered list after them 3. A nested list gets a new id too, and its depth as the
    // level, hence 3:1. Later paragraphs of an item carry no number, so they need an indent of
    // their own, 480 for the first level, to line up with the item's text.
    const Case cases[] = {
        { "", {} },
        { "# A\n\n## B\n\nText.\n", { "[Heading1] A", "[Heading2] B", "Text." } },
        { "- a\n- b\n\n1. c\n", { "[ListParagraph num=2:0] a", "[ListParagraph num=2:0] b", "[ListParagraph num=3:0] c" } },
        { "- a\n\n  b\n\n  c\n", { "[ListParagraph num=2:0] a", "[ListParagraph ind=480] b", "[ListParagraph ind=480] c" } },
        { "- a\n  - b\n", { "[ListParagraph num=2:0] a", "[ListParagraph num=3:1] b" } },
        { "- a\n\n  > q\n", { "[ListParagraph num=2:0] a", "[KaveluQuote ind=480] q" } },
        // An item takes one number, whatever its first paragraph is: a quote after
        // its text takes none, a quote that opens it takes the item's.
        { "1. a\n\n   > q\n2. b\n", { "[ListParagraph num=2:0] a", "[KaveluQuote ind=480] q", "[ListParagraph num=2:0] b" } },
        { "- > q\n\n  a\n", { "[KaveluQuote num=2:0 ind=480] q", "[ListParagraph ind=480] a" } },
        { "- [ ] a\n- [x] b\n", { "[ListParagraph num=2:0] \u2610 a", "[ListParagraph num=2:0] \u2611 b" } },
        { "***\n\n> ***\n", { "[KaveluRule] " + rule, "[KaveluQuote ind=480] " + rule } },
        { "> ## H\n>\n> p\n", { "[KaveluQuote ind=480] H", "[KaveluQuote ind=480] p" } },
        { "```\nx\n\ty\n```\n", { "[KaveluCode] x\n\ty" } },
        { "שלום עולם\n\nhello\n", { "[bidi] שלום עולם", "hello" } },
        // Raw HTML shows nothing in Word and leaves no empty paragraph behind.
        { "<div>\n</div>\n\ntext\n", { "text" } },
        { "a\\\nb\n", { "a\nb" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(body_of(c.markdown), c.body) << c.markdown;
}

// A title needs two things: a "title" entry in the template and a single level-1 heading at the
// top level. The cases change one at a time and follow the effect on both styles and heading
// numbers.
TEST(DocxBody, TitleModeAndHeadingNumbering)
{
    // Heading numbers take numbering id 2 when the template defines them, so lists start at 3
    // here. Once a heading becomes the title, numbering begins one level lower: "## A" is 2:0 and
    // "#### D" is 2:2. A level-1 heading inside a quote has no level above to move to and stays at
    // 2:0, while one that opens a list item takes the item's number instead of a heading number.
    auto numbered = template_from(R"({"title": {"size": 20}, "numbering": [["decimal", "%1."], ["decimal", "%1.%2."], ["decimal", "%1.%2.%3."]]})");
    // Without "title" nothing shifts: "#" is 2:0 and "##" is 2:1. "#### D" would need a fourth
    // level, but the template gives three, so it goes unnumbered.
    auto untitled = template_from(R"({"numbering": [["decimal", "%1."], ["decimal", "%1.%2."], ["decimal", "%1.%2.%3."]]})");
    struct Case {
        const char* markdown;
        const ResolvedTemplate* resolved;
        Lines body;
    };
    const Case cases[] = {
        { "# T\n\n## A\n\n#### D\n", &numbered, { "[Title] T", "[Heading2 num=2:0] A", "[Heading4 num=2:2] D" } },
        { "# T\n\n## A\n\n#### D\n", &untitled, { "[Heading1 num=2:0] T", "[Heading2 num=2:1] A", "[Heading4] D" } },
        // Two top-level level-1 headings: no title.
        { "# A\n\n# B\n", &numbered, { "[Heading1 num=2:0] A", "[Heading1 num=2:0] B" } },
        // A level-1 heading in a list or a quote stays a heading.
        { "# T\n\n- # N\n\n> # Q\n", &numbered, { "[Title] T", "[Heading1 num=3:0] N", "[KaveluQuote num=2:0 ind=480] Q" } },
        { "- # N\n", &numbered, { "[Heading1 num=3:0] N" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(body_of(c.markdown, *c.resolved), c.body) << c.markdown;

    // The Title style is written when the body has a title. The same template gives it here and
    // leaves it out at the end of this test, where two level-1 headings mean no title.
    auto package = written("# T\n\n> ## H\n", numbered);
    auto styles = parse_part(package.part("word/styles.xml"));
    EXPECT_TRUE(styles.select_node("//w:style[@w:styleId='Title']"));
    auto main = parse_part(package.part("word/document.xml"));
    // A heading in a quote keeps its outline level and stays with the next paragraph.
    auto quoted = main.select_node("//w:p[w:pPr/w:pStyle/@w:val='KaveluQuote']").node().child("w:pPr");
    // Outline levels count from zero, so "##" is 1. The paragraph takes the quote's style rather
    // than a heading style, so the level has to stand on the paragraph itself for Word to list it
    // as a heading.
    EXPECT_STREQ(quoted.child("w:outlineLvl").attribute("w:val").value(), "1");
    EXPECT_TRUE(quoted.child("w:keepNext"));
    auto numbering = parse_part(package.part("word/numbering.xml"));
    // One w:lvl for each entry of the template's "numbering" list.
    EXPECT_EQ(numbering.select_nodes("//w:abstractNum[@w:abstractNumId='2']/w:lvl").size(), 3u);
    EXPECT_FALSE(parse_part(written("# A\n\n# B\n", numbered).part("word/styles.xml")).select_node("//w:style[@w:styleId='Title']"));
}

TEST(DocxBody, TheDateLineFollowsTheTitleOrOpensTheBody)
{
    // "end" is relative to the reading direction and becomes right in this left-to-right document.
    // The template sets no heading numbering, so the headings below carry no num.
    auto dated = template_from(R"({"title": {}, "date": {"format": "{yyyy}-{mm}-{dd}", "align": "end", "italic": true}})", "en",
                               "2024-03-11");
    // The title need not come first. The paragraph before it keeps its place and the date goes
    // straight after the title, not to the top of the body.
    EXPECT_EQ(body_of("Intro\n\n# T\n\ntext\n", dated), (Lines { "Intro", "[Title] T", "[jc=right] 2024-03-11", "text" }));
    // Two level-1 headings leave no title to follow, so the date opens the body.
    EXPECT_EQ(body_of("# A\n\n# B\n", dated), (Lines { "[jc=right] 2024-03-11", "[Heading1] A", "[Heading1] B" }));
    auto main = parse_part(written("# T\n", dated).part("word/document.xml"));
    // XPath positions count from 1: the first paragraph is the title, the second the date.
    auto date = main.select_node("//w:body/w:p[2]/w:r/w:rPr").node();
    // Word reads w:i for most scripts and w:iCs for complex ones such as Arabic, so a date in
    // either needs both marks.
    EXPECT_TRUE(date.child("w:i") && date.child("w:iCs"));
}

TEST(DocxBody, ListsNestNineLevelsWithTheirOwnNumberings)
{
    // The text after "- " starts two columns in, so indenting each line by two more spaces than
    // the last puts it inside the item above. nested(3) gives three lines indented by 0, 2 and 4.
    auto nested = [](int levels) {
        std::string markdown;
        for (int i = 0; i < levels; ++i)
            markdown += std::string(std::size_t(i) * 2, ' ') + "- level\n";
        return markdown;
    };
    auto nine = written(nested(9));
    auto numbering = parse_part(nine.part("word/numbering.xml"));
    EXPECT_EQ(numbering.select_nodes("//w:abstractNum").size(), 9u);
    EXPECT_EQ(numbering.select_nodes("//w:num").size(), 9u);
    // Ids start at 2, so the ninth list has 2 + 8 = 10. It describes the one level it is used at,
    // which is 8 counted from zero.
    auto deepest = numbering.select_node("//w:abstractNum[@w:abstractNumId='10']/w:lvl").node();
    EXPECT_STREQ(deepest.attribute("w:ilvl").value(), "8");
    // Each level adds 480, so the ninth sits at 9 * 480 = 4320. Paragraphs that continue an item
    // use the same step, and the two must change together or their text stops lining up.
    EXPECT_STREQ(deepest.child("w:pPr").child("w:ind").attribute("w:left").value(), "4320");
    EXPECT_STREQ(deepest.child("w:pPr").child("w:ind").attribute("w:hanging").value(), "240");
    // Word's lists have nine levels, 0 to 8. A tenth ends the export with an error instead of
    // being flattened into the ninth.
    EXPECT_EQ(error_of(nested(10)), limit_error("backend.depth", "9 (DOCX)"));

    // The number format checked below follows from these digits, so the test stops here if the
    // language no longer resolves to them.
    auto arabic = plain_template("ar-EG");
    ASSERT_EQ(arabic.digits, "arab");
    auto lists = parse_part(written("7. seven\n\n- dot\n", arabic).part("word/numbering.xml"));
    auto ordered = lists.select_node("//w:abstractNum[@w:abstractNumId='2']/w:lvl").node();
    // The number the list starts with in the Markdown is kept in its definition. The bullet list
    // after it is a separate definition with the next id.
    EXPECT_STREQ(ordered.child("w:start").attribute("w:val").value(), "7");
    // Word's name for the Arabic-Indic digits. The level text stays "%1.", as Word puts the number
    // in and shapes its digits from the format.
    EXPECT_STREQ(ordered.child("w:numFmt").attribute("w:val").value(), "hindiNumbers");
    EXPECT_STREQ(ordered.child("w:lvlText").attribute("w:val").value(), "%1.");
    auto bullet = lists.select_node("//w:abstractNum[@w:abstractNumId='3']/w:lvl").node();
    EXPECT_STREQ(bullet.child("w:numFmt").attribute("w:val").value(), "bullet");
    EXPECT_STREQ(bullet.child("w:lvlText").attribute("w:val").value(), "\u2022");
    // The part is written even for a document without lists or numbered headings; it then holds
    // its root element alone.
    EXPECT_TRUE(parse_part(written("").part("word/numbering.xml")).child("w:numbering").first_child().empty());
}

TEST(DocxBody, TablesMeasureTheirColumnsAndRepeatTheirHeadRow)
{
    auto resolved = plain_template();
    // The width between the margins, in twentieths of a point, as the table's own width and its
    // grid columns are.
    std::uint64_t text_width = std::uint64_t(resolved.page_width - resolved.margin_left - resolved.margin_right);
    struct Case {
        std::string markdown;
        std::vector<std::uint64_t> widths;
    };
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "四";
    // The widths share the text width in proportion to a weight for each column, here 6 and 55 of
    // 61. That is not the bare ratio of the longest cells, which hold 2 and 40 characters.
    // Multiplying before dividing matters, since the division drops the remainder: for a width of
    // 9000, 6 * 9000 / 61 is 885, but 6 * (9000 / 61) is 882. Columns without text have equal
    // weights and split the width evenly.
    const Case cases[] = {
        { "| ab | " + forty + " |\n|---|:-:|\n| x | y |\n", { 6 * text_width / 61, 55 * text_width / 61 } },
        { "|  |  |  |\n|--|--|--|\n|  |  |  |\n", { text_width / 3, text_width / 3, text_width / 3 } },
    };
    for (const auto& c : cases) {
        auto main = parse_part(written(c.markdown, resolved).part("word/document.xml"));
        std::vector<std::uint64_t> widths;
        for (auto col : main.select_nodes("//w:tblGrid/w:gridCol"))
            widths.push_back(col.node().attribute("w:w").as_ullong());
        EXPECT_EQ(widths, c.widths) << c.markdown;
    }
    auto main = parse_part(written(cases[0].markdown, resolved).part("word/document.xml"));
    auto table = main.select_node("//w:tbl").node();
    EXPECT_FALSE(table.child("w:tblPr").child("w:bidiVisual"));
    // The table asks for the whole text width, although the columns, each rounded down, may add up
    // to a few units less.
    EXPECT_EQ(table.child("w:tblPr").child("w:tblW").attribute("w:w").as_ullong(), text_width);
    auto rows = table.select_nodes("w:tr");
    ASSERT_EQ(rows.size(), 2u);
    // Word repeats a row marked w:tblHeader at the top of each page the table reaches. w:cantSplit
    // keeps that row from being broken across two pages.
    EXPECT_TRUE(rows[0].node().child("w:trPr").child("w:tblHeader"));
    EXPECT_TRUE(rows[0].node().child("w:trPr").child("w:cantSplit"));
    EXPECT_FALSE(rows[1].node().child("w:trPr").child("w:tblHeader"));
    EXPECT_STREQ(rows[0].node().select_node("w:tc/w:tcPr/w:shd").node().attribute("w:fill").value(), "E9EFEB");
    EXPECT_FALSE(rows[1].node().select_node("w:tc/w:tcPr/w:shd"));
    // ":-:" centres the second column. The first has no colon in its delimiter row and still gets
    // an explicit "left".
    EXPECT_STREQ(rows[1].node().select_node("w:tc[2]/w:p/w:pPr/w:jc").node().attribute("w:val").value(), "center");
    EXPECT_STREQ(rows[1].node().select_node("w:tc[1]/w:p/w:pPr/w:jc").node().attribute("w:val").value(), "left");
    EXPECT_EQ(testing::word_text(rows[1].node().select_node("w:tc[2]/w:p").node()), "y");
}

// The runs of the first body paragraph, written short.
std::string runs_summary(pugi::xml_node parent)
{
    // A run is written as "(marks text)" with a space after each mark, and a link as "<target>"
    // and "</>" around its runs. So "(b  x)" is a bold run whose text is " x": one space ends the
    // mark, the other belongs to the text.
    std::string out;
    for (auto child : parent.children()) {
        std::string_view name = child.name();
        if (name == "w:hyperlink") {
            // A link inside the document has an anchor and shows as "#name". An external one shows
            // its relationship id, since its address is stored in the relationships part rather
            // than here.
            std::string target = child.attribute("w:anchor") ? std::string("#") + child.attribute("w:anchor").value()
                                                             : child.attribute("r:id").value();
            out += "<" + target + ">" + runs_summary(child) + "</>";
            continue;
        }
        // Skips the paragraph's properties and bookmarks, which is why "# H" gives "(H)" and no
        // trace of its bookmark.
        if (name != "w:r")
            continue;
        std::string marks;
        // Marks come in the order the properties are written, so the expected texts check that
        // order too. Style, highlight and vertical position are shown with their values, fonts as
        // a bare word. w:bCs and w:iCs are dropped because they go along with w:b and w:i and
        // would double each mark.
        for (auto property : child.child("w:rPr").children()) {
            std::string_view p = property.name();
            if (p == "w:rStyle" || p == "w:highlight" || p == "w:vertAlign")
                marks += std::string(p.substr(2)) + "=" + property.attribute("w:val").value() + " ";
            else if (p == "w:rFonts")
                marks += "fonts ";
            else if (p != "w:bCs" && p != "w:iCs")
                marks += std::string(p.substr(2)) + " ";
        }
        out += "(" + marks + testing::word_text(child) + ")";
    }
    return out;
}

TEST(DocxRuns, InlineContentBecomesRunsAndLinks)
{
    struct Case {
        const char* markdown;
        const char* runs;
    };
    // A soft line break becomes a run with one space and a hard one a run with a line break. Line
    // ends inside an inline formula vanish, while a display formula keeps them. A footnote
    // reference shows its number, not its label. A link to an id that no heading has loses its
    // link and stays as text, and a picture missing from the images leaves its alternative text in
    // brackets, which are there even when that text is empty.
    const Case cases[] = {
        { "a\nb\\\nc\n", "(a)( )(b)(\n)(c)" },
        { "**`c` x** *y* ~~z~~\n", "(rStyle=KaveluInlineCode fonts b c)(b  x)( )(i y)( )(strike z)" },
        { "x==y==z\n", "(x)(highlight=yellow y)(z)" },
        { "$x\n+y$\n", "(fonts x+y)" },
        // Code keeps its fonts on its runs, inside a quote (whose style the paragraph takes) too.
        { "```\nx\n```\n", "(fonts x)" },
        { "> ```\n> x = 1\n> ```\n", "(fonts x = 1)" },
        // A display formula keeps its rows, each a line of the one code-font run.
        { "$$\n\\begin{aligned}\na &= b \\\\\nc &= d\n\\end{aligned}\n$$\n",
          "(fonts \\begin{aligned}\na &= b \\\\\nc &= d\n\\end{aligned})" },
        { "a[^n]\n\n[^n]: note\n", "(a)(vertAlign=superscript 1)" },
        { "[*a*](<http://example.com/a b>)\n", "<rIdHyperlink1>(i a)</>" },
        { "**[a](http://example.com/)**\n", "<rIdHyperlink1>(b a)</>" },
        { "# H\n", "(H)" },
        { "[up](#h)\n\n# H\n", "<#h>(up)</>" },
        { "[nowhere](#nope)\n", "(nowhere)" },
        { "![chart](missing.png)\n", "([图片：chart])" },
        { "![](missing.png)\n", "([图片：])" },
    };
    for (const auto& c : cases) {
        auto main = parse_part(written(c.markdown).part("word/document.xml"));
        EXPECT_EQ(runs_summary(main.select_node("//w:body/w:p").node()), c.runs) << c.markdown;
    }

    // External links get relationship ids in the order they appear, so the address with the space
    // is rIdHyperlink1 and the mail address rIdHyperlink2. The link to the heading uses a bookmark
    // and takes no relationship.
    auto package = written("[a](<http://example.com/a b> \"t\") [b](mailto:x@y)\n\n# Ünï Çødé\n\n[c](#ünï-çødé)\n");
    auto relationships = parse_part(package.part("word/_rels/document.xml.rels"));
    auto link = relationships.select_node("//Relationship[@Id='rIdHyperlink1']").node();
    EXPECT_STREQ(link.attribute("Target").value(), "http://example.com/a%20b");
    EXPECT_STREQ(link.attribute("TargetMode").value(), "External");
    EXPECT_STREQ(relationships.select_node("//Relationship[@Id='rIdHyperlink2']").node().attribute("Target").value(), "mailto:x@y");
    auto main = parse_part(package.part("word/document.xml"));
    auto start = main.select_node("//w:bookmarkStart").node();
    EXPECT_STREQ(start.attribute("w:name").value(), "ünï-çødé");
    EXPECT_STREQ(main.select_node("//w:hyperlink[@w:anchor]").node().attribute("w:anchor").value(), "ünï-çødé");
    // Word pairs a bookmark's start and end by this id; the end carries no name.
    EXPECT_STREQ(main.select_node("//w:bookmarkEnd").node().attribute("w:id").value(), start.attribute("w:id").value());

    // An id Word cannot take as a bookmark name gets a hidden one of ours, found from
    // the link written raw or percent-encoded.
    auto long_id = written("# 1 a very long heading that goes on past forty characters\n\n[x](#1-a-very-long-heading-that-goes-on-past-forty-characters)\n");
    // This heading's id breaks two of Word's rules for bookmark names: it starts with a digit, and
    // it is longer than 40 characters. The link must get the replacement name as well, or it would
    // point at nothing.
    auto long_main = parse_part(long_id.part("word/document.xml"));
    EXPECT_STREQ(long_main.select_node("//w:bookmarkStart").node().attribute("w:name").value(), "_Heading1");
    EXPECT_STREQ(long_main.select_node("//w:hyperlink").node().attribute("w:anchor").value(), "_Heading1");
    // The escapes are the UTF-8 bytes of the two characters, three for each. They have to be
    // decoded before the lookup, as the heading's id is held raw.
    auto encoded = parse_part(written("# 標題\n\n[x](#%E6%A8%99%E9%A1%8C)\n").part("word/document.xml"));
    EXPECT_STREQ(encoded.select_node("//w:hyperlink").node().attribute("w:anchor").value(), "標題");
}

TEST(DocxRuns, CharactersXmlRefusesAreLeftOut)
{
    // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would
    // be the single character 0x1b. The last three bytes are U+FFFE, which is valid UTF-8 but not
    // allowed in XML, so checking the encoding alone would let it through.
    auto package = written("a\x01" "b\x0b" "c \xef\xbf\xbe" "d\n");
    auto main = parse_part(package.part("word/document.xml"));
    EXPECT_EQ(testing::word_text(main.select_node("//w:body/w:p").node()), "abc d");
}

TEST(DocxRuns, LinkTargetsBecomeUris)
{
    // An escape that is already complete stays as it is, so %41 does not become %2541; a percent
    // sign without two hex digits after it is itself escaped. The first "#" starts the fragment
    // and a second becomes %23. "&" is left alone here, being legal in a URI.
    const std::pair<const char*, const char*> cases[] = {
        { "http://e.com/a b", "http://e.com/a%20b" },
        { "http://e.com/\x02|{}", "http://e.com/%02%7C%7B%7D" },
        { "http://e.com/ü", "http://e.com/%C3%BC" },
        { "http://e.com/%41%zz%", "http://e.com/%41%25zz%25" },
        { "a.md#x#y", "a.md#x%23y" },
        { "mailto:x@y?subject=a&b", "mailto:x@y?subject=a&b" },
    };
    for (auto [destination, target] : cases)
        EXPECT_EQ(relationship_target(destination), target) << destination;
}

TEST(DocxRuns, AnUnmatchedMarkHighlightsWhatFollowsInItsList)
{
    // The opening mark holds for the rest of the list of siblings it stands in, down into their
    // children. The closing mark inside the emphasis ends it for the rest of that inner list, so
    // "c" is plain, but the outer list is still highlighted and "d" gets it again. The last tag,
    // in capitals, has nothing after it and leaves no text behind.
    ConversionModel model { ModelNode::make(
        TagKind::Paragraph,
        { ModelNode::leaf(EventKind::InlineHtml, "<mark>"), ModelNode::text_leaf("a"),
          ModelNode::make(TagKind::Emphasis, { ModelNode::text_leaf("b"), ModelNode::leaf(EventKind::InlineHtml, "</mark>"),
                                               ModelNode::text_leaf("c") }),
          ModelNode::text_leaf("d"), ModelNode::leaf(EventKind::InlineHtml, "<MARK>") }) };
    auto bytes = write_docx(model, {}, plain_template());
    ASSERT_TRUE(bytes);
    auto main = parse_part(read_docx(*bytes).part("word/document.xml"));
    EXPECT_EQ(runs_summary(main.select_node("//w:body/w:p").node()), "(highlight=yellow a)(i highlight=yellow b)(i c)(highlight=yellow d)");
}

TEST(DocxPictures, StoredUnderTheirOwnTypesAndShrunkIntoTheBox)
{
    // The keys are the destinations as the Markdown writes them; this is how a picture in the text
    // finds its bytes.
    ExportImages images {
        { "a.png", testing::png_picture(260, 100) }, { "b.jpg", testing::jpeg_picture(1040, 300) },
        { "c.gif", testing::gif_picture() },          { "d.webp", testing::webp_picture(100, 1200) },
        { "e.tiff", testing::tiff_picture(30, 20) },  { "f.bmp", testing::bmp_picture(8, 4) },
    };
    auto package = written("![a](a.png) ![b](b.jpg) ![c](c.gif) ![d](d.webp) ![e](e.tiff) ![f](f.bmp) ![again](a.png)\n",
                           plain_template(), images);
    auto names = package.names();
    // The media folder comes last in the package, so everything from its entry to the end is
    // media. Seven pictures give six files, as the repeated a.png shares the first one's.
    std::vector<std::string> media(std::find(names.begin(), names.end(), "word/media/"), names.end());
    EXPECT_EQ(media, (std::vector<std::string> { "word/media/", "word/media/image1.png", "word/media/image2.jpeg",
                                                  "word/media/image3.gif", "word/media/image4.png", "word/media/image5.png",
                                                  "word/media/image6.bmp" }));
    // PNG and JPEG bytes go in unchanged, without being encoded again.
    EXPECT_EQ(package.part("word/media/image1.png"), images["a.png"]);
    EXPECT_EQ(package.part("word/media/image2.jpeg"), images["b.jpg"]);
    // WebP and TIFF are decoded and stored as PNG, never renamed.
    for (auto [name, width, height] : { std::tuple { "word/media/image4.png", 100u, 1200u }, { "word/media/image5.png", 30u, 20u } }) {
        auto stored = package.part(name);
        auto header = read_picture_header(stored);
        ASSERT_TRUE(header) << name;
        EXPECT_EQ(header->format, PictureFormat::Png);
        EXPECT_EQ(header->width, width);
        EXPECT_EQ(header->height, height);
    }

    auto main = parse_part(package.part("word/document.xml"));
    std::vector<std::string> extents;
    for (auto extent : main.select_nodes("//wp:inline/wp:extent"))
        extents.push_back(std::string(extent.node().attribute("cx").value()) + "x" + extent.node().attribute("cy").value());
    // Sizes are in EMU, 9525 to a pixel at 96 dpi, and the box is 520 by 600 pixels. The 1040 by
    // 300 picture is halved to 520 by 150, giving 4953000 by 1428750, and the 100 by 1200 one to
    // 50 by 600. Both sides shrink by the same factor, and pictures that already fit keep their
    // size.
    EXPECT_EQ(extents, (std::vector<std::string> { "2476500x952500", "4953000x1428750", "9525x9525", "476250x5715000",
                                                    "285750x190500", "76200x38100", "2476500x952500" }));
    auto embeds = main.select_nodes("//a:blip");
    // The seventh picture is a.png again and points to the relationship made for the first.
    EXPECT_STREQ(embeds[6].node().attribute("r:embed").value(), "rIdImage1");
    auto types = parse_part(package.part("[Content_Types].xml"));
    // Each extension in the media folder needs a content type, or Word reports the file as
    // damaged. WebP and TIFF need none, as their pictures are stored as PNG.
    for (const char* extension : { "png", "jpeg", "gif", "bmp" })
        EXPECT_TRUE(types.select_node((std::string("//Default[@Extension='") + extension + "']").c_str())) << extension;
    auto relationships = parse_part(package.part("word/_rels/document.xml.rels"));
    EXPECT_STREQ(relationships.select_node("//Relationship[@Id='rIdImage2']").node().attribute("Target").value(), "media/image2.jpeg");
}

TEST(DocxPictures, LimitsAndUnreadableHeadersEndTheExport)
{
    // 8000 * 5000 is exactly 40,000,000, so the limit itself is allowed, and one more column is
    // 5000 pixels over. The size is read from the header, which is why a picture without pixel
    // data is enough here.
    EXPECT_TRUE(write_docx(word_model("![p](p)\n"), { { "p", testing::png_header_only(8000, 5000) } }, plain_template()));
    EXPECT_EQ(error_of("![p](p)\n", { { "p", testing::png_header_only(8001, 5000) } }),
              limit_error("backend.imagePixels", "40,000,000"));
    // A picture without width has no size to scale, and is refused with the same error as one that
    // is too large.
    EXPECT_EQ(error_of("![p](p)\n", { { "p", testing::png_header_only(0, 5) } }), limit_error("backend.imagePixels", "40,000,000"));
    auto failed = [](const char* detail) {
        return nlohmann::json { { "code", "Localized" },
                                { "message", { { "key", "backend.failed" }, { "values", { { "subject", "DOCX" }, { "detail", detail } } } } } };
    };
    // In a PNG the width fills bytes 16 to 19 and the height 20 to 23, so 20 bytes end just before
    // the height.
    EXPECT_EQ(error_of("![p](p)\n", { { "p", testing::png_picture(4, 4).substr(0, 20) } }), failed("the PNG header is cut short"));
    EXPECT_EQ(error_of("![p](p)\n", { { "p", "just some text" } }), failed("not a PNG, JPEG, GIF, BMP, WebP or TIFF picture"));
    EXPECT_EQ(error_of("![p](p)\n", { { "p", testing::jpeg_picture(4, 4).substr(0, 40) } }), failed("the JPEG header is cut short"));
    // Sixteen bytes hold the RIFF header and the first chunk's name: enough to recognise WebP, too
    // little to read a size.
    EXPECT_EQ(error_of("![p](p)\n", { { "p", testing::webp_picture(4, 4).substr(0, 16) } }), failed("the WebP header does not decode"));
    // A picture's extent stays within Word's 32-bit range however the box scales it.
    EXPECT_EQ(picture_extent(1, 1), (std::pair<std::uint64_t, std::uint64_t> { 9525, 9525 }));
    // The largest picture that fits unscaled: 520 * 9525 is 4953000 and 600 * 9525 is 5715000.
    EXPECT_EQ(picture_extent(520, 600), (std::pair<std::uint64_t, std::uint64_t> { 4953000, 5715000 }));
}

TEST(DocxTemplate, PageNumbersDigitsDirectionAndDefaults)
{
    struct Case {
        const char* template_json;
        const char* lang;
        std::vector<std::string> references;
        bool even_and_odd;
        bool title_page;
        const char* digits;
    };
    // "outside" switches sides between odd and even pages, so it needs an even footer, and the
    // setting in settings.xml that makes Word use it. A "from" above 1 adds a first-page part and
    // w:titlePg, while 1 adds neither. The digits come from the language, either by its region or
    // by a "-u-nu-" extension.
    const Case cases[] = {
        { R"({"pageNumbers": {"align": "outside"}})", "en", { "footer:default", "footer:even" }, true, false, nullptr },
        { R"({"pageNumbers": {"align": "outside", "from": 2}})", "en", { "footer:default", "footer:even", "footer:first" }, true, true, nullptr },
        { R"({"pageNumbers": {"at": "top", "from": 5}})", "th-u-nu-thai", { "header:default", "header:first" }, false, true, "thaiNumbers" },
        { R"({"pageNumbers": {"from": 1}})", "ar-EG", { "footer:default" }, false, false, "hindiNumbers" },
        { R"({})", "en", {}, false, false, nullptr },
    };
    for (const auto& c : cases) {
        auto package = written("text\n", template_from(c.template_json, c.lang));
        auto main = parse_part(package.part("word/document.xml"));
        auto section = main.select_node("//w:body/w:sectPr").node();
        std::vector<std::string> references;
        for (auto reference : section.children()) {
            std::string_view name = reference.name();
            if (name == "w:headerReference" || name == "w:footerReference")
                references.push_back(std::string(name == "w:headerReference" ? "header:" : "footer:") + reference.attribute("w:type").value());
        }
        EXPECT_EQ(references, c.references) << c.template_json;
        EXPECT_EQ(bool(parse_part(package.part("word/settings.xml")).select_node("//w:evenAndOddHeaders")), c.even_and_odd) << c.template_json;
        EXPECT_EQ(bool(section.child("w:titlePg")), c.title_page) << c.template_json;
        // A missing attribute reads as an empty string, so the empty expectation also covers a
        // section with no number format.
        EXPECT_STREQ(section.child("w:pgNumType").attribute("w:fmt").value(), c.digits ? c.digits : "") << c.template_json;
    }
    // The footers are numbered in the order of their references: default, even, first. Odd pages
    // have the number on the right. Even pages set no alignment and so fall back to the left. The
    // first page's footer is there but empty, which keeps the number off that page.
    auto outside = written("text\n", template_from(R"({"pageNumbers": {"align": "outside", "from": 2}})"));
    EXPECT_STREQ(parse_part(outside.part("word/footer1.xml")).select_node("//w:jc").node().attribute("w:val").value(), "right");
    EXPECT_FALSE(parse_part(outside.part("word/footer2.xml")).select_node("//w:jc"));
    EXPECT_EQ(testing::word_text(parse_part(outside.part("word/footer3.xml")).select_node("//w:p").node()), "");

    // Right to left: a table whose first letter is Arabic laid out so, each cell by its
    // own letter, one without a letter as the document; an English table left to
    // right; the section marked last.
    auto rtl = written("| أ | 1 |\n|---|---|\n| b | ب |\n\nنص\n\n| c |\n|---|\n| d |\n", template_from(R"({"rtl": true})", "ar"));
    auto rtl_main = parse_part(rtl.part("word/document.xml"));
    auto tables = rtl_main.select_nodes("//w:tbl");
    ASSERT_EQ(tables.size(), 2u);
    // WordprocessingML fixes the order of child elements, so where w:bidiVisual and the section's
    // w:bidi stand is checked, not just that they are there.
    EXPECT_STREQ(tables[0].node().child("w:tblPr").first_child().name(), "w:bidiVisual");
    EXPECT_FALSE(tables[1].node().child("w:tblPr").child("w:bidiVisual"));
    std::vector<bool> cells;
    for (const auto& cell : rtl_main.select_nodes("//w:tc"))
        cells.push_back(bool(cell.node().child("w:p").child("w:pPr").child("w:bidi")));
    // Row by row: the Arabic letter is right to left, "1" has no letter and follows the document,
    // "b" is left to right, the second Arabic letter right to left, then "c" and "d" left to
    // right.
    EXPECT_EQ(cells, (std::vector<bool> { true, true, false, true, false, false }));
    EXPECT_STREQ(rtl_main.select_node("//w:body/w:sectPr").node().last_child().name(), "w:bidi");
}

TEST(DocxTemplate, StylesDefaultsAndFontTable)
{
    auto exact = template_from(R"({"size": 10.5, "pitch": 28, "fonts": {"body": {"latin": "Times New Roman", "eastAsia": "宋体"}}})", "zh-CN");
    auto styles = parse_part(written("x\n", exact).part("word/styles.xml"));
    auto spacing = styles.select_node("//w:pPrDefault/w:pPr/w:spacing").node();
    // Line spacing is in twentieths of a point, so a pitch of 28 points is 560, and "exact" stops
    // Word from stretching lines for tall characters.
    EXPECT_STREQ(spacing.attribute("w:line").value(), "560");
    EXPECT_STREQ(spacing.attribute("w:lineRule").value(), "exact");
    // Font sizes are in half points: 17 is 8.5 points, smaller than the body's 10.5.
    EXPECT_STREQ(styles.select_node("//w:style[@w:styleId='KaveluCode']/w:rPr/w:sz").node().attribute("w:val").value(), "17");
    auto lang = styles.select_node("//w:rPrDefault/w:rPr/w:lang").node();
    // Word keeps the languages of Latin and East Asian text apart. The document's zh-CN goes to
    // w:eastAsia, and Latin text is checked as US English.
    EXPECT_STREQ(lang.attribute("w:val").value(), "en-US");
    EXPECT_STREQ(lang.attribute("w:eastAsia").value(), "zh-CN");
    EXPECT_STREQ(lang.parent().last_child().name(), "w:lang");
    std::vector<std::string> ids;
    for (auto style : styles.select_nodes("//w:style"))
        ids.push_back(style.node().attribute("w:styleId").value());
    EXPECT_EQ(ids, (std::vector<std::string> { "Normal", "DefaultParagraphFont", "Heading1", "Heading2", "Heading3", "Heading4",
                                               "Heading5", "Heading6", "KaveluCode", "KaveluInlineCode", "KaveluQuote",
                                               "ListParagraph" }));
    auto fonts = written("x\n", exact).part("word/fontTable.xml");
    // The alternative name lets Word pick another font on a machine that lacks the first.
    EXPECT_NE(fonts.find(R"(<w:font w:name="宋体"><w:altName w:val="STSong"/></w:font>)"), std::string::npos) << fonts;

    auto multiple = template_from(R"({"line": 1.15})");
    auto plain_styles = parse_part(written("x\n", multiple).part("word/styles.xml"));
    auto plain_spacing = plain_styles.select_node("//w:pPrDefault/w:pPr/w:spacing").node();
    // With "auto" the unit is 1/240 of a line rather than a twentieth of a point: 1.15 * 240 =
    // 276.
    EXPECT_STREQ(plain_spacing.attribute("w:line").value(), "276");
    EXPECT_STREQ(plain_spacing.attribute("w:lineRule").value(), "auto");

    // Changed after resolving, to reach values the writer must still cope with: no languages, no
    // fonts, and a page 2000 wide whose margins stay as they were. The table on it still gets a
    // width of 1440, one inch.
    ResolvedTemplate bare = plain_template();
    bare.word_languages = {};
    bare.font_table.clear();
    bare.page_width = 2000;
    EXPECT_FALSE(parse_part(written("x\n", bare).part("word/styles.xml")).select_node("//w:lang"));
    EXPECT_EQ(written("x\n", bare).part("word/fontTable.xml"),
              R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:fonts xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"></w:fonts>)");
    auto narrow = parse_part(written("| a |\n|---|\n", bare).part("word/document.xml"));
    EXPECT_STREQ(narrow.select_node("//w:tblW").node().attribute("w:w").value(), "1440");

    // w:isLgl makes Word show all numbers in a level's text as decimals. The second level needs it
    // because its "%1" would otherwise bring in the Roman numeral, as in "II.3" for "2.3". The
    // first level shows its own Roman number, and the third refers to the decimal second level
    // alone, so neither is marked.
    auto legal = parse_part(written("# a\n", template_from(R"({"numbering": [["upperRoman", "%1."], ["decimal", "%1.%2"], ["decimal", "%2"]]})")).part("word/numbering.xml"));
    std::vector<bool> marked;
    for (auto level : legal.select_nodes("//w:abstractNum[@w:abstractNumId='2']/w:lvl"))
        marked.push_back(bool(level.node().child("w:isLgl")));
    EXPECT_EQ(marked, (std::vector<bool> { false, true, false }));
}

TEST(DocxPackage, EntriesInOrderCompressedAndDatedOnce)
{
    auto resolved = template_from(R"({"pageNumbers": {"align": "outside"}})");
    ExportImages images { { "a.png", testing::png_picture(2, 2) } };
    auto model = word_model("# T\n\n![a](a.png)\n");
    auto first = write_docx(model, images, resolved);
    ASSERT_TRUE(first);
    // The same model and template must give the same bytes, so nothing in the package may depend
    // on the clock or on chance.
    EXPECT_EQ(*first, *write_docx(model, images, resolved));
    auto package = read_docx(*first);
    EXPECT_EQ(package.names(), (std::vector<std::string> {
                                   "word/", "word/_rels/", "_rels/", "docProps/", "[Content_Types].xml", "_rels/.rels",
                                   "docProps/app.xml", "docProps/core.xml", "docProps/custom.xml", "word/_rels/document.xml.rels",
                                   "word/document.xml", "word/styles.xml", "word/settings.xml", "word/fontTable.xml",
                                   "word/comments.xml", "word/numbering.xml", "word/commentsExtended.xml", "word/footnotes.xml",
                                   "word/footer1.xml", "word/footer2.xml", "word/media/", "word/media/image1.png" }));
    // Midnight on 1 January 1980, the earliest date a zip entry can hold. tm_year counts from
    // 1900, and the month is left at zero for January. Zip times carry no zone and are read as
    // local time, hence mktime, with -1 leaving it to work out daylight saving.
    std::tm dos_epoch {};
    dos_epoch.tm_year = 80;
    dos_epoch.tm_mday = 1;
    dos_epoch.tm_isdst = -1;
    std::time_t epoch = std::mktime(&dos_epoch);
    for (const auto& entry : package.entries) {
        EXPECT_EQ(entry.mtime, epoch) << entry.name;
        // Folder entries have no content to compress, so the method is checked on files alone.
        if (!entry.name.ends_with('/'))
            EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name;
    }
    for (const auto& entry : package.entries)
        if (entry.name.ends_with(".xml") || entry.name.ends_with(".rels"))
            parse_part(entry.content);
}

TEST(DocxFootnotes, NotesFollowTheBodyUnderTheirTitle)
{
    // Notes are numbered by first citation, not by definition: x is cited first and becomes 1
    // although y is defined before it. A note nobody cites is dropped, and without notes there is
    // no title either.
    EXPECT_EQ(body_of("a[^x] b[^y]\n\n[^y]: second\n[^x]: first\n\n[^z]: never cited\n"),
              (Lines { "a1 b2", "Notes", "1. first", "2. second" }));
    EXPECT_EQ(body_of("no notes\n"), (Lines { "no notes" }));
}

TEST(DocxBody, ModelsBuiltElsewhereAreBoundedToo)
{
    // A hard break alone makes an empty paragraph.
    ConversionModel model { ModelNode::leaf(EventKind::HardBreak) };
    auto bytes = write_docx(model, {}, plain_template());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(body_summary(parse_part(read_docx(*bytes).part("word/document.xml"))), (Lines { "" }));

    // Inline containers deeper than any parsed model fail instead of running the stack down.
    ModelNode inner = ModelNode::text_leaf("deep");
    // Each turn wraps the text in one more emphasis, 200 in all, well past the writer's limit of
    // 128 for nested inline content. This is a separate limit from the nine levels of lists.
    for (int i = 0; i < 200; ++i)
        inner = ModelNode::make(TagKind::Emphasis, { std::move(inner) });
    ConversionModel deep { ModelNode::make(TagKind::Paragraph, { std::move(inner) }) };
    auto failed = write_docx(deep, {}, plain_template());
    ASSERT_FALSE(failed);
    EXPECT_EQ(error_to_json(failed.error()), limit_error("backend.depth", "128"));
}

}
}

// The Word import over small packages made here: paragraph styles to blocks,
// numbering to lists, tables, the content of runs, and the documents it refuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/support/dump.h"
#include "conversion/word/docx_import.h"
#include "support/docx_making.h"

namespace kavelu::conversion {
namespace {

using kavelu::testing::docx_numbered;
using kavelu::testing::docx_paragraph;
using kavelu::testing::docx_styled;
using kavelu::testing::DocxParts;
using kavelu::testing::make_docx;

// Bullets at numbering 1; numbering 2 counts from 3 at level 0, bullets at level 1 and
// letters at level 2.
constexpr const char* Numbering =
    R"(<w:abstractNum w:abstractNumId="10"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>)"
    R"(<w:abstractNum w:abstractNumId="20"><w:lvl w:ilvl="0"><w:start w:val="3"/><w:numFmt w:val="decimal"/></w:lvl>)"
    R"(<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl><w:lvl w:ilvl="2"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="10"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="20"/></w:num>)";

// The first style can be known as a heading only by its name, since its id is not an English one.
// The third has no numbering of its own and gets it from the style it is based on.
constexpr const char* Styles =
    R"(<w:style w:type="paragraph" w:styleId="berschrift1"><w:name w:val="heading 1"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="ListBullet"><w:name w:val="List Bullet"/><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="ListBullet2"><w:name w:val="List Bullet 2"/><w:basedOn w:val="ListBullet"/></w:style>)";

// The second string needs the x in its delimiter, because its target ends in a parenthesis and a
// quote, which would close a plain raw string too early.
constexpr const char* Relationships =
    R"(<Relationship Id="rIdWeb" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/a" TargetMode="External"/>)"
    R"x(<Relationship Id="rIdScript" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="javascript:alert(1)" TargetMode="External"/>)x";

// Either the dump or the error is filled and the other stays empty. Warnings are kept in both
// cases, as keys only.
struct Imported {
    std::string dump;
    std::vector<std::string> warnings;
    std::string error;
};

// Takes the parts by value and fills in what a case left out. Numbering and styles are replaced
// only when empty, whereas the relationships are added to the case's own, so a case must not use
// the ids rIdWeb and rIdScript for something else.
Imported import_parts(DocxParts parts)
{
    if (parts.numbering.empty())
        parts.numbering = Numbering;
    if (parts.styles.empty())
        parts.styles = Styles;
    parts.relationships += Relationships;
    std::vector<LocalizedMessage> warnings;
    auto model = import_docx(make_docx(parts), warnings);
    Imported out;
    for (const auto& w : warnings)
        out.warnings.push_back(w.key());
    if (!model) {
        // An error may come without a localized message; its plain text is used then.
        const LocalizedMessage* m = model.error().message();
        out.error = m ? m->key() : model.error().text();
        // Flattens the message into one line so that a case can compare it as a whole, such as
        // "backend.limit subject=backend.depth limit=128". Of the values only the limit is added,
        // so a message that carries others still compares by its key and labels.
        if (m)
            for (const auto& [name, value] : m->labels())
                out.error += " " + name + "=" + value;
        if (m && m->values().contains("limit"))
            out.error += " limit=" + m->values().at("limit");
        return out;
    }
    out.dump = testing::dump(*model);
    return out;
}

Imported import_body(const std::string& body)
{
    return import_parts({ .body = body });
}

// Without xml:space="preserve" the spaces at the ends of a run would not count as text, and cases
// such as "a " followed by "new " depend on them. The text goes in unescaped, so it must already
// be valid inside XML.
std::string text_run(const std::string& text, const std::string& properties = "")
{
    return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text
        + "</w:t></w:r>";
}

// Warnings default to none, and that is checked too: a case that leaves them out fails when the
// import gives one.
struct BodyCase {
    std::string body;
    std::string model;
    std::vector<std::string> warnings = {};
};

void expect_bodies(const std::vector<BodyCase>& cases)
{
    for (const auto& c : cases) {
        // A failed import does not stop the loop: the error then differs from the empty string,
        // and the remaining cases still run.
        auto got = import_body(c.body);
        EXPECT_EQ(got.error, "") << c.body;
        EXPECT_EQ(got.dump, c.model) << c.body;
        EXPECT_EQ(got.warnings, c.warnings) << c.body;
    }
}

TEST(DocxImport, ParagraphStylesGiveBlocks)
{
    // A heading is found by its style id without regard to case, spaces or a plus sign, and only
    // up to level six, so "Heading7" gives a plain paragraph. "Title" is matched exactly.
    // Neighbouring quote paragraphs join into one quote, and a heading that also carries numbering
    // stays a heading and does not become a list item.
    expect_bodies({
        { docx_styled("a", "Heading2"), "h2#['a']" },
        { docx_styled("a", "heading 2"), "h2#['a']" },
        { docx_styled("a", "HEADING2"), "h2#['a']" },
        { docx_styled("a", "Heading+2"), "h2#['a']" },
        { docx_styled("a", "Heading7"), "p['a']" },
        { docx_styled("a", "Heading"), "p['a']" },
        { docx_styled("a", "Title"), "h1#['a']" },
        { docx_styled("a", "title"), "p['a']" },
        { docx_styled("a", "berschrift1"), "h1#['a']" },
        { docx_styled("q", "KaveluQuote") + docx_styled("c", "KaveluCode") + docx_styled("rule text", "KaveluRule"),
          "quote[p['q']] code:['c\\n'] hr" },
        { docx_styled("a", "Quote") + docx_styled("b", "KaveluQuote"), "quote[p['a'] p['b']]" },
        // Empty paragraphs are Word's spacing, not text.
        { "<w:p/>" + docx_paragraph(" ") + docx_paragraph("x"), "p['x']" },
        { docx_paragraph("h", "<w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"),
          "h1#['h']" },
    });
}

TEST(DocxImport, NumberingGivesNestedLists)
{
    // A change of numbering ends one list and starts another, which takes its start from the
    // definition, hence ol3. Levels skipped on the way down are filled with bullet lists, and an
    // unknown numbering gives bullets. Level 12 is held to the ninth level, the deepest that Word
    // has.
    expect_bodies({
        { docx_numbered("a", 1, 0) + docx_numbered("b", 1, 0) + docx_numbered("c", 2, 0),
          "ul[li['a'] li['b']] ol3[li['c']]" },
        { docx_paragraph("x") + docx_numbered("y", 2, 2), "p['x'] ul[li[ul[li[ol1[li['y']]]]]]" },
        { docx_numbered("a", 2, 0) + docx_numbered("b", 2, 1) + docx_numbered("c", 2, 0), "ol3[li['a' ul[li['b']]] li['c']]" },
        { docx_numbered("z", 9, 0), "ul[li['z']]" },
        { docx_numbered("deep", 1, 12), "ul[li[ul[li[ul[li[ul[li[ul[li[ul[li[ul[li[ul[li[ul[li['deep']]]]]]]]]]]]]]]]]]" },
        // Numbering 0 takes a paragraph out of its style's list.
        { docx_numbered("q", 0, 0), "p['q']" },
        { docx_styled("s", "ListBullet") + docx_styled("t", "ListBullet2"), "ul[li['s'] li['t']]" },
        // An item holding more than a line keeps its whole list in paragraphs.
        { docx_numbered("a", 1, 0) + docx_paragraph("q", "<w:pStyle w:val=\"Quote\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"),
          "ul[li[p['a']] li[quote[p['q']]]]" },
    });
}

std::string cell(const std::string& content)
{
    return "<w:tc><w:tcPr/>" + content + "</w:tc>";
}

TEST(DocxImport, TablesAreSquaredToTheirWidestRow)
{
    // The rows have two, three and one cells, and the first becomes the head. Short rows are
    // filled with empty cells up to three, the width of the second row, and this gives the same
    // warning as merged cells do.
    std::string uneven = "<w:tbl><w:tr>" + cell(docx_paragraph("a", "<w:jc w:val=\"center\"/>")) + cell(docx_paragraph("b"))
        + "</w:tr><w:tr>" + cell(docx_paragraph("c")) + cell(docx_paragraph("d")) + cell(docx_paragraph("e"))
        + "</w:tr><w:tr>" + cell(docx_paragraph("f")) + "</w:tr></w:tbl>";
    // The inner table is dropped together with its text, with a warning, and the two paragraphs
    // around it are joined by a space into one line.
    std::string nested = "<w:tbl><w:tr>" + cell(docx_paragraph("a") + docx_paragraph("b") + "<w:tbl><w:tr>" + cell(docx_paragraph("in"))
                                                + "</w:tr></w:tbl>")
        + "</w:tr></w:tbl>";
    // A span past every reason stops at the column limit.
    std::string widest = "table[thead[td['all']";
    // Starts at 1 because the cell with the text is the first of the 1000 columns, so 999 empty
    // ones follow.
    for (int column = 1; column < 1000; ++column)
        widest += " td[]";
    widest += "]]";
    // A merged cell shows its text once. The columns it spans get empty cells, and so do the rows
    // below that continue it, so "hidden" must not appear. A table whose only row has no cells
    // gives no table at all.
    expect_bodies({
        { uneven, "table[thead[td['a'] td['b'] td[]] tr[td['c'] td['d'] td['e']] tr[td['f'] td[] td[]]]", { "backend.mergedTable" } },
        { "<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/><w:vMerge w:val=\"restart\"/></w:tcPr>" + docx_paragraph("wide")
              + "</w:tc>" + cell(docx_paragraph("x")) + "</w:tr><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/><w:vMerge/></w:tcPr>"
              + docx_paragraph("hidden") + "</w:tc>" + cell(docx_paragraph("y")) + "</w:tr></w:tbl>",
          "table[thead[td['wide'] td[] td['x']] tr[td[] td[] td['y']]]", { "backend.mergedTable" } },
        { "<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"4000000000\"/></w:tcPr>" + docx_paragraph("all") + "</w:tc></w:tr></w:tbl>",
          widest,
          { "backend.mergedTable" } },
        { nested, "table[thead[td['a b']]]", { "backend.nestedTable" } },
        { "<w:tbl><w:tr/></w:tbl>" + docx_paragraph("after"), "p['after']" },
        // A cell's line cannot break in Markdown, nor can a heading's past level two.
        { "<w:tbl><w:tr>" + cell("<w:p><w:r><w:t>x</w:t><w:br/><w:t>y</w:t></w:r></w:p>") + "</w:tr></w:tbl>"
              + "<w:p><w:pPr><w:pStyle w:val=\"Heading3\"/></w:pPr><w:r><w:t>h</w:t><w:br/><w:t>i</w:t></w:r></w:p>"
              + "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t>h</w:t><w:br/><w:t>i</w:t></w:r></w:p>",
          "table[thead[td['x y']]] h3#['h i'] h2#['h' br 'i']" },
    });
    // The dump does not show alignment, so the table is imported again and its tag is looked at
    // directly.
    std::vector<LocalizedMessage> warnings;
    auto model = import_docx(make_docx({ .body = uneven }), warnings);
    ASSERT_TRUE(model);
    // The first column is centred by the paragraph in its head cell. The vector has an entry for
    // each of the three columns, including the one that the head row itself lacks.
    EXPECT_EQ((*model)[0].tag->alignments, (std::vector<Alignment> { Alignment::Center, Alignment::None, Alignment::None }));
}

TEST(DocxImport, ContentControlsAndTrackedChangesKeepWhatTheyShow)
{
    // A table of contents gets no treatment of its own: like any content control it is replaced by
    // its paragraphs, with one warning.
    std::string toc = "<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/></w:docPartObj></w:sdtPr>"
                      "<w:sdtContent>" + docx_paragraph("Contents") + "</w:sdtContent></w:sdt>";
    std::string control = "<w:sdt><w:sdtContent>" + docx_paragraph("filled in") + "</w:sdtContent></w:sdt>";
    // The text that remains is what the document shows with its changes accepted: insertions and
    // the targets of moves stay, deletions and the sources of moves go. One warning is expected
    // per wrapper, even for the empty control. A complex field gives four, for its three markers
    // and its instruction, and only the text of its result is kept.
    expect_bodies({
        { toc + docx_paragraph("one") + control + docx_paragraph("two") + "<w:sdt/>",
          "p['Contents'] p['one'] p['filled in'] p['two']", { "backend.wordMetadata", "backend.wordMetadata", "backend.wordMetadata" } },
        { "<w:p>" + text_run("a ") + "<w:ins w:id=\"1\" w:author=\"x\">" + text_run("new ") + "</w:ins>" + text_run("b") + "</w:p>", "p['a new b']",
          { "backend.wordRevisions" } },
        { "<w:p>" + text_run("a ") + "<w:del w:id=\"1\"><w:r><w:delText>old</w:delText></w:r></w:del><w:moveFrom>" + text_run("gone")
              + "</w:moveFrom><w:moveTo>" + text_run("moved") + "</w:moveTo></w:p>",
          "p['a moved']", { "backend.wordRevisions", "backend.wordRevisions", "backend.wordRevisions" } },
        { "<w:p><w:fldSimple w:instr=\" PAGE \">" + text_run("3") + "</w:fldSimple><w:sdt><w:sdtContent>" + text_run(" chosen")
              + "</w:sdtContent></w:sdt></w:p>",
          "p['3 chosen']", { "backend.wordRevisions", "backend.wordRevisions" } },
        { "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>REF x</w:instrText></w:r>"
          "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + text_run("shown") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
          "p['shown']", { "backend.wordUnsupported", "backend.wordUnsupported", "backend.wordUnsupported", "backend.wordUnsupported" } },
    });
}

TEST(DocxImport, RunsGiveInlineNodes)
{
    // Whatever the order of the properties, the marks nest as del, strong, em. A property whose
    // value is "0" or "false" is switched off. A page break and a carriage return become ordinary
    // line breaks. A link with a refused target or an unknown relationship keeps its text and
    // loses only the link, without a warning, whereas a footnote reference or a symbol is dropped
    // with one.
    expect_bodies({
        { "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>", "p['a\tb']" },
        { "<w:p><w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t><w:cr/><w:t>c</w:t></w:r></w:p>", "p['a' br 'b' br 'c']" },
        { "<w:p>" + text_run("x", "<w:b/><w:i/><w:strike/>") + "</w:p>", "p[del[strong[em['x']]]]" },
        { "<w:p>" + text_run("x", "<w:b w:val=\"0\"/><w:i w:val=\"false\"/>") + "</w:p>", "p['x']" },
        { "<w:p>" + text_run("code", "<w:rStyle w:val=\"KaveluInlineCode\"/><w:b/>") + "</w:p>", "p[strong[`code`]]" },
        // Markdown's emphasis does not close after a space: the space stands outside.
        { "<w:p>" + text_run("bold ", "<w:b/>") + text_run("plain") + "</w:p>", "p[strong['bold'] ' plain']" },
        { "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"sec\"/><w:commentRangeStart w:id=\"1\"/>" + text_run("kept")
              + "<w:commentRangeEnd w:id=\"1\"/><w:bookmarkEnd w:id=\"0\"/></w:p>",
          "p['kept']" },
        { "<w:p><w:hyperlink w:anchor=\"sec\">" + text_run("go") + "</w:hyperlink></w:p>", "p[a(#sec)['go']]" },
        { "<w:p><w:hyperlink r:id=\"rIdWeb\">" + text_run("web") + "</w:hyperlink></w:p>", "p[a(https://example.com/a)['web']]" },
        { "<w:p><w:hyperlink r:id=\"rIdScript\">" + text_run("unsafe") + "</w:hyperlink><w:hyperlink r:id=\"rIdNone\">" + text_run(" lost")
              + "</w:hyperlink></w:p>",
          "p['unsafe lost']" },
        { "<w:p>" + text_run("a") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:sym w:char=\"F04A\"/></w:r></w:p>", "p['a']",
          { "backend.wordUnsupported", "backend.wordUnsupported" } },
    });
}

// The alternative text stands in the "descr" attribute. The last argument chooses between r:embed,
// for a picture inside the package, and r:link, for one that lies outside.
std::string picture_run(const std::string& relationship, const std::string& alt, const std::string& attribute = "r:embed")
{
    return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"p\" descr=\"" + alt
        + "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip " + attribute + "=\"" + relationship
        + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// An external target is an address and not a path within the package, and TargetMode is what tells
// the two apart.
std::string image_relationship(const std::string& id, const std::string& target, bool external = false)
{
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\""
        + target + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

TEST(DocxImport, PicturesBecomeDataUrlsOfTheirParts)
{
    // The length is given because the header contains zero bytes; without it the string would end
    // at the first one, after eight bytes.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    DocxParts parts;
    // Six pictures in one paragraph, each with its own state: a normal one, one without an
    // extension, one with capitals, one that is only text, one without a relationship and one that
    // is linked from outside.
    parts.body = "<w:p>" + picture_run("rIdJ", "a photo") + picture_run("rIdN", "") + picture_run("rIdC", "caps") + picture_run("rIdT", "text")
        + picture_run("rIdMissing", "gone") + picture_run("rIdW", "web", "r:link") + "</w:p>";
    parts.relationships = image_relationship("rIdJ", "media/photo.jpeg") + image_relationship("rIdN", "media/plain")
        + image_relationship("rIdC", "media/CAPS.PNG") + image_relationship("rIdT", "media/notes.png")
        + image_relationship("rIdW", "https://example.com/p.png", true);
    // The content decides whether a part is a picture: "plain" has no extension and is accepted,
    // while "notes.png" has one and is refused.
    parts.entries = { { "word/media/photo.jpeg", "\xff\xd8\xff\xe0 jpeg" }, { "word/media/plain", png }, { "word/media/CAPS.PNG", png },
                      { "word/media/notes.png", "just words" } };
    std::vector<LocalizedMessage> warnings;
    auto model = import_docx(make_docx(parts), warnings);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->size(), 1u);
    const auto& nodes = (*model)[0].children;
    // Both failed pictures leave a node of their own, so the count stays six and the indices below
    // match the order of the runs.
    ASSERT_EQ(nodes.size(), 6u) << testing::dump(*model);
    EXPECT_EQ(nodes[0].tag->dest_url, "data:image/jpeg;base64,/9j/4CBqcGVn");
    EXPECT_EQ(testing::dump({ nodes[0] }), "img(data:image/jpeg;base64,/9j/4CBqcGVn)['a photo']");
    // With no extension to go by, the type comes from the bytes.
    EXPECT_TRUE(nodes[1].tag->dest_url.starts_with("data:image/png;base64,iVBOR"));
    // An empty description is replaced by a fixed word, so the picture still has some text.
    EXPECT_EQ(testing::dump(nodes[1].children), "'图片'");
    // The type takes the extension as it is written, so the capitals remain in the data URL.
    EXPECT_TRUE(nodes[2].tag->dest_url.starts_with("data:image/PNG;base64,"));
    // A part that is no picture, and one that is missing, leave a mark and a warning.
    EXPECT_EQ(testing::dump({ nodes[3], nodes[4] }), "'[图片][图片]'");
    // A linked picture keeps its address and nothing is fetched or embedded, so it gives no
    // warning either.
    EXPECT_EQ(testing::dump({ nodes[5] }), "img(https://example.com/p.png)['web']");
    // One for the part that is only text and one for the missing relationship; the four usable
    // pictures give none.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].key(), "backend.wordImage");
}

TEST(DocxImport, RefusesWhatIsNoWordDocument)
{
    // 200 levels are well past the limit of 128. The wrappers are nested once inside a paragraph
    // and once around paragraphs, since both kinds of nesting must stop at the limit.
    std::string deep_links = "<w:p>";
    for (int i = 0; i < 200; ++i)
        deep_links += "<w:ins>";
    deep_links += text_run("x");
    for (int i = 0; i < 200; ++i)
        deep_links += "</w:ins>";
    deep_links += "</w:p>";
    std::string deep_controls;
    for (int i = 0; i < 200; ++i)
        deep_controls += "<w:sdt><w:sdtContent>";
    // The innermost control holds nothing, so the refusal comes from the nesting alone.
    for (int i = 0; i < 200; ++i)
        deep_controls += "</w:sdtContent></w:sdt>";
    EXPECT_EQ(import_body(deep_links).error, "backend.limit subject=backend.depth limit=128");
    EXPECT_EQ(import_body(deep_controls).error, "backend.limit subject=backend.depth limit=128");

    std::vector<LocalizedMessage> warnings;
    auto text = import_docx("just some text, no archive", warnings);
    ASSERT_FALSE(text);
    // The pointer is tested first because an error can come without a message, and the lines below
    // would then read through null.
    ASSERT_NE(text.error().message(), nullptr);
    EXPECT_EQ(text.error().message()->key(), "backend.failed");
    EXPECT_EQ(text.error().message()->values().at("subject"), "DOCX");
    // The wording of the reason is left open; it only has to be there.
    EXPECT_FALSE(text.error().message()->values().at("detail").empty());

    // A part that declares entities is refused before anything could expand them.
    DocxParts laughs;
    laughs.entries = { { "word/numbering.xml",
                         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
                         "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">&lol2;</w:numbering>" } };
    // The relationship is what leads the importer to the numbering part. Without it the part could
    // be passed over unread and the import would succeed.
    laughs.relationships = R"(<Relationship Id="n" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>)";
    auto refused = import_docx(make_docx(laughs), warnings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message()->key(), "backend.failed");
    // The reason has to name the declaration itself, or the test would also pass when the part
    // fails for some other fault.
    EXPECT_NE(refused.error().message()->values().at("detail").find("document type declaration"), std::string::npos);
}

TEST(DocxImport, AProducersOwnPrefixesAreRead)
{
    // The prefix is x instead of the usual w, on the elements and on the attributes. Only the
    // namespace it is bound to says what they mean, so a reader that compared the names with their
    // prefix would find an empty document.
    std::string body = "<x:p><x:pPr><x:pStyle x:val=\"Heading1\"/></x:pPr><x:r><x:t>Title</x:t></x:r></x:p>";
    std::string document = "<x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><x:body>" + body
        + "</x:body></x:document>";
    // The package is put together by hand to vary more than the prefix: the main part has another
    // name, its target starts with a slash and so counts from the root of the package, and the
    // relationship type is the one of the strict format.
    std::vector<conversion::ZipEntry> entries {
        { "_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="1" Type="http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument" Target="/word/main.xml"/></Relationships>)" },
        { "word/main.xml", document },
    };
    // There is no styles part, so "Heading1" has to be recognised from the id alone.
    auto package = conversion::write_zip_archive(entries, "DOCX");
    ASSERT_TRUE(package);
    std::vector<LocalizedMessage> warnings;
    auto model = import_docx(*package, warnings);
    ASSERT_TRUE(model) << debug_error(model.error());
    EXPECT_EQ(testing::dump(*model), "h1#['Title']");
}

}
}

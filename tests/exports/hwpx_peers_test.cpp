// HWPX exports through the conversion job, checked as a reader would need them: since
// no program on this machine opens HWPX, a structural checker over Python's zipfile
// and lxml reads every package back (entries, parts, element shapes, references,
// counts, ids); real README files keep every word of their paragraphs.
#include <algorithm>
#include <set>

#include "conversion/model/parse_model.h"
#include "conversion/model/walkers.h"
#include "exports/support/jobs.h"
#include "exports/support/pictures.h"

namespace kavelu::testing {

// Apart from the other files of this program, which are compiled together.
namespace {
namespace hwpx_peers {

namespace fs = std::filesystem;

// An absolute path, so PATH has no say in which interpreter runs the checker; the modules the
// checker imports must be installed for this one.
constexpr const char* Python = "/usr/bin/python3";

// Tests write pictures and export packages into the session's folder, then pass the package names
// to checked(), which reads them back from that same folder.
class HwpxExports : public ExportSession {
protected:
    json export_hwpx(const std::string& document, const std::string& name, const std::string& text, json extra = json::object())
    {
        return export_file("hwpx", document, name, text, extra);
    }

    /// The checker's reports of the files, one per name; every check must pass.
    std::vector<json> checked(const std::vector<std::string>& names)
    {
        // Each path goes to the shell between single quotes, so spaces are fine, but a name given
        // here must hold no single quote of its own.
        std::string command = std::string(Python) + " '" KAVELU_SOURCE_DIR "/tests/exports/peers/hwpx_structure.py'";
        for (const auto& name : names)
            command += " '" + (files / name).string() + "'";
        // Error output is folded into the result, so a Python traceback lands in the text that
        // fails to parse and is printed by the expectation below.
        auto output = run_command(command + " 2>&1");
        // The last argument turns exceptions off: unreadable output becomes a discarded value,
        // which is not an array and takes the early return.
        auto parsed = json::parse(output, nullptr, false);
        EXPECT_TRUE(parsed.is_array()) << output;
        std::vector<json> reports;
        // Callers index the result by the position of a name, so a failed run still returns one
        // entry per name.
        if (!parsed.is_array())
            return std::vector<json>(names.size(), json::object());
        for (auto& report : parsed) {
            // An error in one package is recorded with its file name and the loop goes on, so one
            // run shows the errors of all packages.
            EXPECT_EQ(report["errors"], json::array()) << report["file"];
            reports.push_back(std::move(report));
        }
        return reports;
    }
};

std::string fixture(const char* name)
{
    // Binary mode keeps the line ends as they are on disk. A missing file reads as an empty string
    // and shows up only as failed expectations in the test.
    std::ifstream in(std::string(KAVELU_SOURCE_DIR "/tests/exports/fixtures/") + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each paragraph as "style: text", so that one string comparison checks both the style and
// the words.
std::vector<std::string> paragraph_lines(const json& report)
{
    std::vector<std::string> out;
    for (const auto& p : report["paragraphs"])
        out.push_back(p["style"].get<std::string>() + ": " + p["text"].get<std::string>());
    return out;
}

// Compares whole lines, not parts of them: "Normal: [broken]" is found only if the bracketed text
// is the entire paragraph.
bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(HwpxExports, AFieldReportPassesTheStructuralChecks)
{
    write_file("dot.png", png_picture(260, 100));
    write_file("photo.jpg", jpeg_picture(1040, 300));
    write_file("anim.gif", gif_picture());
    write_file("modern.webp", webp_picture(100, 1200));
    // The name says PNG but the bytes are text. Only four pictures are expected in the package
    // further down, so this one must not be embedded.
    write_file("fake.png", "this is text, not a picture\n");
    // The added definition has no reference in the text, which is what makes the writer add the
    // notes title and a numbered entry at the end.
    auto text = fixture("word.md") + "[^u]: Kept although nothing cites it.\n";
    auto state = export_hwpx("report.md", "report.hwpx", text, { { "template", "din-5008" }, { "lang", "de-DE" }, { "notes", "Anmerkungen" } });
    ASSERT_EQ(state["state"], "done") << state;
    auto report = checked({ "report.hwpx" })[0];
    auto lines = paragraph_lines(report);
    ASSERT_GE(lines.size(), 3u) << report.dump(1);
    // The one top-level heading is the title, the template's date line after it.
    EXPECT_EQ(lines[0], "Title: Field report");
    EXPECT_EQ(lines[1], "Normal: 11.03.2024");
    EXPECT_TRUE(has_line(lines, "Outline 1: Method")) << report.dump(1);
    EXPECT_TRUE(has_line(lines, "Outline 2: Pictures"));
    EXPECT_TRUE(has_line(lines, "Normal: Prepare the site."));
    EXPECT_TRUE(has_line(lines, "Normal: ☑ calibrated"));
    EXPECT_TRUE(has_line(lines, "Quote: Still quoted."));
    EXPECT_TRUE(has_line(lines, "Quote: Readings were taken at dawn."));
    EXPECT_TRUE(has_line(lines, "Code: def mean(xs):"));
    EXPECT_TRUE(has_line(lines, "Code:     return sum(xs) / len(xs)"));
    EXPECT_TRUE(has_line(lines, "Normal: [broken]"));
    EXPECT_TRUE(has_line(lines, "Normal: [absent]"));
    // Cited notes at their references; the uncited one under the notes title.
    EXPECT_TRUE(has_line(lines, "Normal: Each reading has a note and a source."));
    // Each text starts with the space that follows the note's number, so the expected strings need
    // that space too.
    EXPECT_EQ(report["notes"], json::parse(R"([{"number":"1","text":" Rounded to two places."},{"number":"2","text":" The field log."}])"));
    ASSERT_GE(lines.size(), 2u);
    // Taken from the end, so the check does not depend on the length of the body. The entry is
    // number 3 because the two cited notes took 1 and 2.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string> { "Normal: Anmerkungen", "Normal: 3. Kept although nothing cites it." }));
    // The web address is a field; anchors and the script link are text.
    EXPECT_EQ(report["links"], json({ "https://example.com/archive?id=7&kind=raw" }));
    // The outer list holds tables, the next one cells, and the innermost the paragraphs of a cell.
    // Three rows of three columns come out as nine cells in row order.
    EXPECT_EQ(report["tables"], json::parse(R"([[["Site"],["Depth"],["Result"],["North"],["2 m"],["4.5"],["South"],["10 m"],["7.25"]]])"));
    // Numbers follow the embedded pictures, and the extension follows the written bytes: the WebP
    // file goes in as image4.png with the PNG type.
    std::vector<std::string> pictures;
    for (const auto& picture : report["pictures"])
        pictures.push_back(picture["file"].get<std::string>() + " " + picture["type"].get<std::string>());
    EXPECT_EQ(pictures, (std::vector<std::string> { "BinData/image1.png image/png", "BinData/image2.jpg image/jpeg",
                                                    "BinData/image3.gif image/gif", "BinData/image4.png image/png" }));
    // A4 is 11906 twentieths of a point wide, and at five units each that gives 59530.
    EXPECT_EQ(report["page"]["width"], "59530");
    EXPECT_EQ(report["title"], "Field report");
    // Only the first part of the tag "de-DE" is written to the package.
    EXPECT_EQ(report["language"], "de");
    // Preview paragraphs are parted by a carriage return and a line feed. The date line, second in
    // the body, does not appear between the title and the first sentence.
    EXPECT_TRUE(report["preview"].get<std::string>().starts_with("Field report\r\nThe survey ran")) << report["preview"];
}

TEST_F(HwpxExports, TemplatesLimitsAndUnreadablePictures)
{
    const std::string text = "# One\n\ntext\n";
    // Template ids are matched with their letter case: "Default" is refused here, while "default"
    // is accepted just below.
    EXPECT_EQ(export_hwpx("a.md", "a.hwpx", text, { { "template", "Default" } })["error"],
              json({ { "code", "Localized" }, { "message", { { "key", "backend.invalid" }, { "labels", { { "subject", "ui.exportTemplate" } } } } } }));
    EXPECT_EQ(export_hwpx("b.md", "b.hwpx", text, { { "template", "default" } })["state"], "done");
    EXPECT_EQ(export_hwpx("c.md", "c.hwpx", text)["state"], "done");
    // Naming the default template gives the same bytes as naming none. This also holds the writer
    // to keeping the document's file name and the time of export out of the package.
    EXPECT_EQ(read_file((files / "b.hwpx").string()), read_file((files / "c.hwpx").string()));
    EXPECT_EQ(export_hwpx("d.md", "d.docx", text)["error"]["message"]["key"], "backend.exportExtension");

    // A picture whose header is cut short is written as its text; an eighth nested
    // list fails the export and leaves no file.
    write_file("cut.png", png_picture(4, 4).substr(0, 18));
    EXPECT_EQ(export_hwpx("e.md", "e.hwpx", "![cut](cut.png)\n")["state"], "done");
    // Each pass indents by two more spaces, from 0 to 14, so every item opens a list inside the
    // one before it, eight levels in all.
    std::string deep;
    for (int depth = 0; depth < 8; ++depth)
        deep += std::string(std::size_t(depth) * 2, ' ') + "- level\n";
    auto state = export_hwpx("f.md", "f.hwpx", deep);
    EXPECT_EQ(state["error"]["message"]["key"], "backend.limit") << state;
    EXPECT_EQ(state["error"]["message"]["values"]["limit"], "7 (HWPX)");
    EXPECT_FALSE(fs::exists(files / "f.hwpx"));
    auto reports = checked({ "b.hwpx", "e.hwpx" });
    EXPECT_EQ(paragraph_lines(reports[1]), std::vector<std::string> { "Normal: [cut]" });
    // Ten entries are the fixed parts alone, so the unreadable picture left no data in the
    // package.
    EXPECT_EQ(reports[1]["entries"].size(), 10u);
}

// A line wrapped in the source is one line of its paragraph, as a reader of the
// Markdown sees it; a hard break, however written, still ends a line.
TEST_F(HwpxExports, OnlyHardBreaksEndALine)
{
    // Each case must come back as exactly one paragraph, so a "\n" in the expected line is a line
    // break inside that paragraph and not the start of another.
    struct Case {
        const char* markdown;
        const char* line;
    } cases[] = {
        { "This paragraph was wrapped\nat sixty columns.\n", "Normal: This paragraph was wrapped at sixty columns." },
        { "A *wrapped\nemphasis* line.\n", "Normal: A wrapped emphasis line." },
        { "> A quote\n> wrapped.\n", "Quote: A quote wrapped." },
        { "- An item\n  wrapped.\n", "Normal: An item wrapped." },
        { "Two spaces  \nend a line.\n", "Normal: Two spaces\nend a line." },
        { "A backslash\\\nends a line.\n", "Normal: A backslash\nends a line." },
        { "A break tag<br>ends a line.\n", "Normal: A break tag\nends a line." },
    };
    // Files are named by the number of their case and gathered first, so the checker starts once
    // for all packages and its reports line up with the cases.
    std::vector<std::string> names;
    for (const auto& c : cases) {
        std::string name = std::to_string(names.size()) + ".hwpx";
        ASSERT_EQ(export_hwpx(std::to_string(names.size()) + ".md", name, c.markdown)["state"], "done") << c.markdown;
        names.push_back(name);
    }
    auto reports = checked(names);
    ASSERT_EQ(reports.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(paragraph_lines(reports[i]), std::vector<std::string> { cases[i].line }) << cases[i].markdown;
}

// Letters and digits only: what survives spacing, breaks and brackets.
std::string letters(const std::string& text)
{
    // Drops white space, square brackets and backslashes byte by byte; other punctuation stays.
    // The unsigned type matters because std::isspace is undefined for negative values, which bytes
    // of UTF-8 text could otherwise be.
    std::string out;
    for (unsigned char c : text)
        if (!std::isspace(c) && c != '[' && c != ']' && c != '\\')
            out += char(c);
    return out;
}

// Collects paragraphs and headings in document order. It does not descend into one it has taken,
// but does into lists, quotes and other elements, so nested paragraphs are found too.
void paragraph_texts(const std::vector<conversion::ModelNode>& nodes, std::vector<std::string>& out)
{
    for (const auto& n : nodes) {
        if (n.is(conversion::TagKind::Paragraph) || n.is(conversion::TagKind::Heading))
            out.push_back(conversion::markdown_inline_text(n.children));
        else if (n.element)
            paragraph_texts(n.children, out);
    }
}

// An element adds the count of its children, a leaf adds one if it is a hard break; soft breaks
// add nothing.
std::size_t hard_breaks(const std::vector<conversion::ModelNode>& nodes)
{
    std::size_t count = 0;
    for (const auto& n : nodes)
        count += n.element ? hard_breaks(n.children) : n.is_leaf(conversion::EventKind::HardBreak);
    return count;
}

TEST_F(HwpxExports, RealReadmesKeepEveryParagraphWord)
{
    // These come from the interface's installed packages, so node_modules has to be filled before
    // the test runs; a missing file stops it at the emptiness check.
    const char* readmes[] = { "micromark/readme.md", "magic-string/README.md", "remark-math/readme.md" };
    std::vector<std::string> names, texts;
    for (const char* readme : readmes) {
        std::ifstream in(std::string(KAVELU_SOURCE_DIR "/ui/node_modules/") + readme, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty()) << readme;
        std::string name = std::to_string(names.size()) + ".hwpx";
        auto state = export_hwpx(std::to_string(names.size()) + ".md", name, text);
        ASSERT_EQ(state["state"], "done") << readme << state;
        names.push_back(name);
        texts.push_back(std::move(text));
    }
    auto reports = checked(names);
    ASSERT_EQ(reports.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::vector<LocalizedMessage> warnings;
        // The source is parsed again with the parser the writer's own tests use, which gives the
        // expected paragraphs and breaks without reading them from the package.
        auto model = conversion::parse_conversion_model(texts[i], warnings).value();
        std::vector<std::string> paragraphs;
        paragraph_texts(model, paragraphs);
        // With no paragraphs the loop below would check nothing and pass.
        ASSERT_FALSE(paragraphs.empty());
        // Both sides go through letters(), so the search ignores where the package parts lines or
        // paragraphs and where escapes or brackets differ.
        auto haystack = letters(reports[i]["text"].get<std::string>());
        for (const auto& paragraph : paragraphs)
            EXPECT_NE(haystack.find(letters(paragraph)), std::string::npos) << readmes[i] << ": " << paragraph;
        // Lines end where the writer ended them, not where the source wraps.
        EXPECT_EQ(reports[i]["line_breaks"], hard_breaks(model)) << readmes[i];
    }
}

}
}

}

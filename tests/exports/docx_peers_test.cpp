// Word exports through the conversion job, read back by the programs that open them:
// python-docx for every block, LibreOffice for opening every file, pandoc for the
// headings and lists; a right-to-left letter with its Hijri date; real README files.
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "conversion/model/parse_model.h"
#include "conversion/model/walkers.h"
#include "exports/support/jobs.h"
#include "exports/support/pictures.h"

namespace kavelu::testing {

namespace {

namespace fs = std::filesystem;

// Debian's python-docx lives beside the system Python only.
constexpr const char* Python = "/usr/bin/python3";

class DocxExports : public ExportSession {
protected:
    /// Exports a document to `name` in the files folder and waits for the job.
    json export_docx(const std::string& document, const std::string& name, const std::string& text, json extra = json::object())
    {
        return export_file("docx", document, name, text, extra);
    }

    json read_back(const std::string& name)
    {
        auto output = run_command(std::string(Python) + " '" KAVELU_SOURCE_DIR "/tests/exports/peers/docx_body.py' '"
                                  + (files / name).string() + "' 2>&1");
        auto parsed = json::parse(output, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << output;
        return parsed;
    }

    void write_pictures()
    {
        write_file("dot.png", png_picture(260, 100));
        write_file("photo.jpg", jpeg_picture(1040, 300));
        write_file("anim.gif", gif_picture());
        write_file("modern.webp", webp_picture(100, 1200));
        write_file("fake.png", "this is text, not a picture\n");
    }
};

// The words of each line of a PDF, by their left edges, from poppler's word boxes.
std::map<long, std::map<double, std::string>> word_lines(const fs::path& pdf)
{
    std::map<long, std::map<double, std::string>> lines;
    std::istringstream boxes(run_command("pdftotext -bbox '" + pdf.string() + "' -"));
    std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    for (std::string line; std::getline(boxes, line);) {
        std::smatch found;
        if (std::regex_search(line, found, word))
            lines[std::lround(std::stod(found[2]))][std::stod(found[1])] = found[3];
    }
    return lines;
}

std::string fixture(const char* name)
{
    std::ifstream in(std::string(KAVELU_SOURCE_DIR "/tests/exports/fixtures/") + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The paragraphs of the read-back, each as "style: text".
std::vector<std::string> paragraph_lines(const json& read)
{
    std::vector<std::string> out;
    for (const auto& block : read["blocks"])
        out.push_back(block["kind"] == "p" ? block["style"].get<std::string>() + ": " + block["text"].get<std::string>() : "table");
    return out;
}

const json* block_with_text(const json& read, const std::string& text)
{
    for (const auto& block : read["blocks"])
        if (block["kind"] == "p" && block["text"] == text)
            return &block;
    return nullptr;
}

TEST_F(DocxExports, AFieldReportReadsBackInPythonDocx)
{
    write_pictures();
    auto state = export_docx("report.md", "report.docx", fixture("word.md"), { { "template", "din-5008" }, { "lang", "en" } });
    ASSERT_EQ(state["state"], "done") << state;
    // The text file named .png is refused by its first bytes; the absent picture too.
    std::set<std::string> refused;
    for (const auto& warning : state["warnings"]) {
        EXPECT_EQ(warning["key"], "backend.exportImage") << warning;
        refused.insert(warning["values"]["alt"].get<std::string>());
    }
    EXPECT_EQ(refused, (std::set<std::string> { "broken", "absent" }));

    auto read = read_back("report.docx");
    auto lines = paragraph_lines(read);
    const std::vector<std::string> opening = {
        "Title: Field report",
        ": 11.03.2024",
    };
    ASSERT_GE(lines.size(), 2u) << read;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), opening) << read.dump(1);
    auto method = block_with_text(read, "Method");
    ASSERT_NE(method, nullptr);
    EXPECT_EQ((*method)["style"], "Heading2");
    EXPECT_EQ((*method)["style_name"], "Heading 2");
    EXPECT_EQ((*method)["num"], json({ 2, 0 }));
    EXPECT_EQ((*method)["bookmarks"], json({ "method" }));

    const json& intro = read["blocks"][2];
    EXPECT_NE(intro["text"].get<std::string>().find("probe-7"), std::string::npos) << intro;
    // External links by relationship, anchors by bookmark; the unmatched anchor and the
    // script link stay text.
    EXPECT_EQ(intro["links"], json({ "#method", "https://example.com/archive?id=7&kind=raw" })) << intro;
    EXPECT_NE(intro["text"].get<std::string>().find("nowhere and a script"), std::string::npos) << intro;

    // Lists: each its own numbering, three levels deep, ordered and bulleted.
    auto item = [&](const char* text) {
        const json* block = block_with_text(read, text);
        EXPECT_NE(block, nullptr) << text;
        return block ? (*block)["num"] : json();
    };
    json prepare = item("Prepare the site."), soil = item("soil"), deep = item("deep"), done = item("\u2611 calibrated");
    EXPECT_EQ(prepare[1], 0);
    EXPECT_EQ(soil[1], 1);
    EXPECT_EQ(deep[1], 2);
    EXPECT_EQ(item("Report.")[0], prepare[0]);
    std::set<int> ids { prepare[0].get<int>(), soil[0].get<int>(), deep[0].get<int>(), done[0].get<int>() };
    EXPECT_EQ(ids.size(), 4u);
    const auto& numbering = read["numbering"];
    EXPECT_EQ(numbering[std::to_string(prepare[0].get<int>())][0]["format"], "decimal");
    EXPECT_EQ(numbering[std::to_string(soil[0].get<int>())][0]["format"], "bullet");
    EXPECT_EQ(numbering[std::to_string(deep[0].get<int>())][0]["text"], "%3.");
    EXPECT_EQ((*block_with_text(read, "\u2610 archived"))["style"], "ListParagraph");

    EXPECT_EQ((*block_with_text(read, "Still quoted."))["style"], "KaveluQuote");
    EXPECT_EQ((*block_with_text(read, "Readings were taken at dawn."))["style"], "KaveluQuote");
    EXPECT_EQ((*block_with_text(read, "def mean(xs):\n    return sum(xs) / len(xs)"))["style"], "KaveluCode");
    EXPECT_EQ((*block_with_text(read, "────────────────"))["style"], "KaveluRule");

    auto table = std::find_if(read["blocks"].begin(), read["blocks"].end(), [](const json& b) { return b["kind"] == "table"; });
    ASSERT_NE(table, read["blocks"].end());
    EXPECT_EQ((*table)["header_rows"], json({ true, false, false }));
    EXPECT_EQ((*table)["cells"][2], json({ "South", "10 m", "7.25" }));

    // Pictures under their own types, the WebP as PNG; the refused ones as text.
    std::vector<std::string> types;
    for (const auto& block : read["blocks"])
        if (block["kind"] == "p")
            for (const auto& picture : block["pictures"])
            types.push_back(picture["part"].get<std::string>() + " " + picture["type"].get<std::string>());
    EXPECT_EQ(types, (std::vector<std::string> { "/word/media/image1.png image/png", "/word/media/image2.jpeg image/jpeg",
                                                  "/word/media/image3.gif image/gif", "/word/media/image4.png image/png" }));
    EXPECT_NE(block_with_text(read, "[图片：broken]"), nullptr) << read.dump(1);
    EXPECT_NE(block_with_text(read, "[图片：absent]"), nullptr);

    // Footnotes numbered under the notes title at the end.
    auto size = lines.size();
    ASSERT_GE(size, 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string> { ": Notes", ": 1. Rounded to two places.", ": 2. The field log." }));
    EXPECT_NE(block_with_text(read, "Each reading has a note1 and a source2."), nullptr);

    // The template's footer from the second page on: the first page's is empty.
    ASSERT_EQ(read["sections"].size(), 1u);
    EXPECT_EQ(read["sections"][0]["footer"], json({ "Seite 1 von 1" }));
    EXPECT_EQ(read["sections"][0]["different_first"], true);
    EXPECT_EQ(read["sections"][0]["first_footer"], json({ "" }));
    EXPECT_EQ(read["sections"][0]["even_footer"], nullptr);
    EXPECT_EQ(read["odd_and_even"], false);
    EXPECT_EQ(read["sections"][0]["page_digits"], nullptr);
    EXPECT_EQ(read["styles"]["KaveluInlineCode"], "Inline Code");
    // A reader's window shows the first heading as the document's title.
    EXPECT_EQ(read["title"], "Field report");
}

TEST_F(DocxExports, AnArabicLetterRunsRightToLeftWithItsHijriDate)
{
    const std::string text = "---\ndate: 2024-03-11\n---\n\n# خطاب\n\nنص الرسالة.\n\n| العمود | القيمة |\n|---|---|\n| أ | ١ |\n";
    auto state = export_docx("letter.md", "letter.docx", text, { { "template", "arabic-letter" }, { "lang", "ar-SA" } });
    ASSERT_EQ(state["state"], "done") << state;
    auto read = read_back("letter.docx");
    auto lines = paragraph_lines(read);
    ASSERT_GE(lines.size(), 3u) << read;
    EXPECT_EQ(lines[0], "Title: خطاب");
    // 11 March 2024 is 1 Ramadan 1445 in the Umm al-Qura calendar.
    EXPECT_EQ(lines[1], ": \u0661/\u0669/\u0661\u0664\u0664\u0665 \u0647\u0640");
    for (const auto& block : read["blocks"]) {
        if (block["kind"] == "table")
            EXPECT_TRUE(block["bidi_visual"].get<bool>());
        else
            EXPECT_TRUE(block["bidi"].get<bool>()) << block;
    }
    EXPECT_TRUE(read["sections"][0]["bidi"].get<bool>());
    EXPECT_EQ(read["sections"][0]["page_digits"], "hindiNumbers");
    EXPECT_EQ(read["sections"][0]["footer"], json({ "1" }));
}

// In an Arabic or a Hebrew document each paragraph, item and table cell runs the way
// its own first letter reads, and a block without a letter the document's way; a table
// is laid out right to left when its first letter is. LibreOffice, reading the marks,
// puts an English cell's full stop after its words.
TEST_F(DocxExports, EachBlockAndCellRunsTheWayItsFirstLetterReads)
{
    struct Case {
        const char* lang;
        const char* heading;
        const char* own;
        const char* item;
        const char* head;
    } cases[] = {
        { "ar", "تقرير", "نص الرسالة.", "بند عربي", "الحالة" },
        { "he", "דוח", "טקסט המכתב.", "פריט בעברית", "מצב" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const std::string text = std::string("# ") + c.heading + "\n\n" + c.own + "\n\nThe build is done.\n\n2024-03-11\n\n- English item.\n- "
            + c.item + "\n\n| " + c.head + " | Tool |\n|---|---|\n| Done. | make |\n\nBetween.\n\n| Tool | State |\n|---|---|\n| make | Done. |\n";
        std::string name = std::string(c.lang) + ".docx";
        auto state = export_docx(std::string(c.lang) + ".md", name, text, { { "lang", c.lang } });
        ASSERT_EQ(state["state"], "done") << state;
        auto read = read_back(name);
        std::map<std::string, bool> paragraphs;
        std::vector<json> tables;
        for (const auto& block : read["blocks"]) {
            if (block["kind"] == "table")
                tables.push_back({ block["bidi_visual"], block["cell_bidi"] });
            else
                paragraphs[block["text"]] = block["bidi"];
        }
        EXPECT_EQ(paragraphs, (std::map<std::string, bool> { { c.heading, true }, { c.own, true }, { "The build is done.", false },
                                                             { "2024-03-11", true }, { "English item.", false }, { c.item, true },
                                                             { "Between.", false } }))
            << read.dump(1);
        EXPECT_EQ(tables, (std::vector<json> { { true, { { true, false }, { false, false } } },
                                               { false, { { false, false }, { false, false } } } }))
            << read.dump(1);
        EXPECT_TRUE(read["sections"][0]["bidi"].get<bool>());

        auto profile = root / "profile";
        auto converted = run_command("soffice -env:UserInstallation=file://" + profile.string() + " --headless --convert-to pdf --outdir '"
                                     + files.string() + "' '" + (files / name).string() + "' 2>&1");
        auto pdf = files / (std::string(c.lang) + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << converted;
        // The lines that hold English words, read from left to right.
        std::vector<std::string> english;
        for (const auto& [top, words] : word_lines(pdf)) {
            std::string shown;
            for (const auto& [x, text] : words)
                shown += (shown.empty() ? "" : " ") + text;
            if (shown.find("Done") != std::string::npos || shown.find("build") != std::string::npos)
                english.push_back(shown);
        }
        EXPECT_EQ(english, (std::vector<std::string> { "The build is done.", "make Done.", "make Done." }))
            << run_command("pdftotext -layout '" + pdf.string() + "' -");
    }
}

// LibreOffice draws code of a right-to-left document in the code's own order: each
// token of a line stands to the right of the one before it, in a code block and in
// inline code inside an Arabic sentence; the import gives the inline code back as it
// was written.
TEST_F(DocxExports, CodeReadsLeftToRightInARightToLeftDocument)
{
    const std::string code = "A1 B2(\"مرحبا بالعالم\") C3;";
    auto state = export_docx("code.md", "code.docx", "# مثال\n\nاكتب `" + code + "` في الطرفية.\n\n```js\n" + code + "\n```\n",
                             { { "lang", "ar" } });
    ASSERT_EQ(state["state"], "done") << state;
    auto read = read_back("code.docx");
    const json* block = block_with_text(read, code);
    ASSERT_NE(block, nullptr) << read;
    EXPECT_FALSE((*block)["bidi"].get<bool>());

    auto profile = root / "profile";
    auto converted = run_command("soffice -env:UserInstallation=file://" + profile.string() + " --headless --convert-to pdf --outdir '"
                                 + files.string() + "' '" + (files / "code.docx").string() + "' 2>&1");
    ASSERT_TRUE(fs::exists(files / "code.pdf")) << converted;
    int checked = 0;
    for (auto& [top, words] : word_lines(files / "code.pdf")) {
        auto x_of = [&words](std::string_view start) {
            for (const auto& [x, text] : words)
                if (text.starts_with(start))
                    return x;
            return -1.0;
        };
        if (x_of("A1") < 0)
            continue;
        ++checked;
        EXPECT_LT(x_of("A1"), x_of("B2")) << top;
        EXPECT_LT(x_of("B2"), x_of("C3")) << top;
    }
    EXPECT_EQ(checked, 2) << run_command("pdftotext -bbox '" + (files / "code.pdf").string() + "' -");

    auto id = convert({ { "kind", "import" }, { "path", (files / "code.docx").string() } });
    auto imported = finished(id);
    ASSERT_EQ(imported["state"], "done") << imported;
    EXPECT_NE(imported["markdown"].get<std::string>().find("`" + code + "`"), std::string::npos) << imported;
}

TEST_F(DocxExports, TemplateChecksAndUnplaceablePictures)
{
    const std::string text = "# One\n\ntext\n";
    EXPECT_EQ(export_docx("a.md", "a.docx", text, { { "template", "Default" } })["error"],
              json({ { "code", "Localized" }, { "message", { { "key", "backend.invalid" }, { "labels", { { "subject", "ui.exportTemplate" } } } } } }));
    EXPECT_FALSE(fs::exists(files / "a.docx"));
    EXPECT_EQ(export_docx("b.md", "b.docx", text, { { "template", "default" } })["state"], "done");
    EXPECT_EQ(export_docx("c.md", "c.docx", text)["state"], "done");
    EXPECT_EQ(read_file((files / "b.docx").string()), read_file((files / "c.docx").string()));

    // A PNG whose header is cut short passes the first-bytes check and fails the export.
    write_file("cut.png", png_picture(4, 4).substr(0, 18));
    auto state = export_docx("d.md", "d.docx", "![cut](cut.png)\n");
    EXPECT_EQ(state["state"], "error");
    EXPECT_EQ(state["error"]["message"]["key"], "backend.failed");
    EXPECT_EQ(state["error"]["message"]["values"]["subject"], "DOCX");
    EXPECT_FALSE(fs::exists(files / "d.docx"));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(files))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> { "a.md", "b.md", "b.docx", "c.md", "c.docx", "cut.png", "d.md" }));
}

// The plain text of a model's headings and paragraphs, for finding them in an export.
void model_texts(const std::vector<conversion::ModelNode>& nodes, std::vector<std::string>& headings, std::vector<std::string>& paragraphs)
{
    for (const auto& n : nodes) {
        if (n.is(conversion::TagKind::Heading))
            headings.push_back(conversion::markdown_inline_text(n.children));
        else if (n.is(conversion::TagKind::Paragraph))
            paragraphs.push_back(conversion::markdown_inline_text(n.children));
        else if (n.element && !n.is(conversion::TagKind::Table))
            model_texts(n.children, headings, paragraphs);
    }
}

// Letters and digits only: what survives any writer's spacing, breaks and brackets.
std::string letters(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](unsigned char c) { return std::isspace(c) || c == '[' || c == ']' || c == '\\'; }),
               text.end());
    for (std::string mark : { "图片：" })
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.erase(at, mark.size());
    return text;
}

TEST_F(DocxExports, RealReadmesKeepEveryHeadingAndParagraph)
{
    const char* readmes[] = { "micromark/readme.md", "magic-string/README.md", "remark-math/readme.md" };
    std::vector<std::string> outputs;
    for (const char* readme : readmes) {
        std::ifstream in(std::string(KAVELU_SOURCE_DIR "/ui/node_modules/") + readme, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty()) << readme;
        std::string name = std::to_string(outputs.size()) + ".docx";
        auto state = export_docx(std::to_string(outputs.size()) + ".md", name, text);
        ASSERT_EQ(state["state"], "done") << readme << state;
        outputs.push_back(name);

        std::vector<LocalizedMessage> warnings;
        auto model = conversion::parse_conversion_model(text, warnings).value();
        std::vector<std::string> headings, paragraphs;
        model_texts(model, headings, paragraphs);
        auto read = read_back(name);
        std::vector<std::string> read_headings;
        std::string all;
        for (const auto& block : read["blocks"]) {
            if (block["kind"] != "p")
                continue;
            if (block["style_name"].get<std::string>().starts_with("Heading"))
                read_headings.push_back(block["text"]);
            all += block["text"].get<std::string>();
        }
        for (const auto& block : read["blocks"])
            if (block["kind"] == "table")
                for (const auto& row : block["cells"])
                    for (const auto& cell : row)
                        all += cell.get<std::string>();
        EXPECT_EQ(read_headings, headings) << readme;
        auto haystack = letters(all);
        for (const auto& paragraph : paragraphs)
            EXPECT_NE(haystack.find(letters(paragraph)), std::string::npos) << readme << ": " << paragraph;
    }
}

// Photos whose EXIF block turns them: LibreOffice, which draws the stored pixels as
// they are, shows each exported picture whole and as ImageMagick's `-auto-orient`
// does; python-docx reads the shape's size, the stored proportions.
TEST_F(DocxExports, TurnedPhotosStandUprightInLibreOffice)
{
    if (run_command("command -v pdftoppm").empty() || run_command("command -v compare").empty())
        GTEST_SKIP() << "poppler's pdftoppm or ImageMagick is missing";
    std::string documents;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        std::string name = "turn" + std::to_string(orientation);
        write_file(name + ".jpg", turned_jpeg(120, 60, std::uint16_t(orientation)));
        ASSERT_EQ(export_docx(name + ".md", name + ".docx", "![photo](" + name + ".jpg)\n")["state"], "done") << name;
        documents += " '" + (files / (name + ".docx")).string() + "'";
    }
    auto profile = root / "profile";
    auto converted = run_command("soffice -env:UserInstallation=file://" + profile.string() + " --headless --convert-to pdf --outdir '"
                                 + files.string() + "'" + documents + " 2>&1");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        std::string name = "turn" + std::to_string(orientation);
        auto base = (files / name).string();
        ASSERT_TRUE(fs::exists(base + ".pdf")) << converted;
        bool sideways = orientation >= 5;
        auto box = run_command(std::string(Python) + " -c 'import docx,sys; s=docx.Document(sys.argv[1]).inline_shapes[0]; "
                               "print(s.width, s.height)' '" + base + ".docx'");
        // The shape keeps the stored proportions; the line makes room for the upright ones.
        EXPECT_EQ(box, "1143000 571500\n") << name;
        // Drawn at 96 dots per inch, a picture's pixel is one pixel of the page; the
        // page's top third holds the picture alone.
        run_command("pdftoppm -r 96 -png -singlefile '" + base + ".pdf' '" + base + "-page'");
        run_command("convert '" + base + "-page.png' -crop 100%x33%+0+0 +repage -fuzz 5% -trim +repage '" + base + "-drawn.png'");
        // Whole, in the upright proportions (a turned edge may blur into one more pixel).
        unsigned width = 0, height = 0;
        std::sscanf(run_command("identify -format '%w %h' '" + base + "-drawn.png'").c_str(), "%u %u", &width, &height);
        EXPECT_NEAR(width, sideways ? 60 : 120, 1) << name;
        EXPECT_NEAR(height, sideways ? 120 : 60, 1) << name;
        run_command("convert '" + base + "-drawn.png' -resize '" + (sideways ? "60x120" : "120x60") + "!' '" + base + "-drawn.png'");
        run_command("convert '" + base + ".jpg' -auto-orient '" + base + "-upright.png'");
        auto difference = run_command("compare -metric RMSE '" + base + "-drawn.png' '" + base + "-upright.png' null: 2>&1");
        auto open = difference.find('(');
        ASSERT_NE(open, std::string::npos) << name << ": " << difference;
        EXPECT_LT(std::stod(difference.substr(open + 1)), 0.08) << name << ": " << difference;
    }
}

// Tables with only a blank line between them stay apart: with nothing between two tables
// a word processor joins them into one.
TEST_F(DocxExports, TablesOneAfterAnotherStayApartInLibreOffice)
{
    ASSERT_EQ(export_docx("tables.md", "tables.docx", "| a |\n|---|\n| 1 |\n\n| b |\n|---|\n| 2 |\n\n> | c |\n> |---|\n> | 3 |\n")["state"], "done");
    auto out = root / "html";
    auto profile = root / "profile";
    auto converted = run_command("soffice -env:UserInstallation=file://" + profile.string() + " --headless --convert-to html --outdir '"
                                 + out.string() + "' '" + (files / "tables.docx").string() + "' 2>&1");
    ASSERT_TRUE(fs::exists(out / "tables.html")) << converted;
    auto html = read_file((out / "tables.html").string());
    std::size_t tables = 0;
    for (std::size_t at = html.find("<table"); at != std::string::npos; at = html.find("<table", at + 1))
        ++tables;
    EXPECT_EQ(tables, 3u) << html;
}

// LibreOffice opens every kind of export the other tests make, and pandoc's DOCX reader
// finds the headings and lists of the source.
TEST_F(DocxExports, LibreOfficeAndPandocOpenTheExports)
{
    write_pictures();
    ASSERT_EQ(export_docx("report.md", "report.docx", fixture("word.md"), { { "template", "china-gbt9704" }, { "lang", "zh-CN" } })["state"], "done");
    ASSERT_EQ(export_docx("letter.md", "letter.docx", "# خطاب\n\nنص.\n\n| أ | ب |\n|---|---|\n| ١ | ٢ |\n",
                          { { "template", "arabic-letter" }, { "lang", "ar-SA" } })["state"], "done");
    std::ifstream in(std::string(KAVELU_SOURCE_DIR "/ui/node_modules/micromark/readme.md"), std::ios::binary);
    std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(export_docx("readme.md", "readme.docx", readme)["state"], "done");

    // Numbers on the outside of the page: right on odd pages, left on even ones.
    auto report_read = read_back("report.docx");
    EXPECT_EQ(report_read["odd_and_even"], true);
    EXPECT_EQ(report_read["sections"][0]["footer"], json({ "— 1 —" }));
    EXPECT_EQ(report_read["sections"][0]["even_footer"], json({ "— 1 —" }));
    EXPECT_EQ(report_read["sections"][0]["different_first"], false);

    auto out = root / "text";
    auto profile = root / "profile";
    // The text filter writes in the locale's character set unless told to write UTF-8.
    auto converted = run_command("LANG=C.UTF-8 LC_ALL=C.UTF-8 soffice -env:UserInstallation=file://" + profile.string()
                                 + " --headless --convert-to 'txt:Text (encoded):UTF8' --outdir '"
                                 + out.string() + "' '" + (files / "report.docx").string() + "' '" + (files / "letter.docx").string()
                                 + "' '" + (files / "readme.docx").string() + "' 2>&1");
    for (const char* name : { "report.txt", "letter.txt", "readme.txt" })
        ASSERT_TRUE(fs::exists(out / name)) << name << ": " << converted;
    auto report = read_file((out / "report.txt").string());
    for (const char* text : { "Field report", "Method", "Prepare the site.", "Rounded to two places.", "South", "[图片：broken]" })
        EXPECT_NE(report.find(text), std::string::npos) << text << "\n" << report;
    EXPECT_NE(read_file((out / "letter.txt").string()).find("نص."), std::string::npos);
    EXPECT_NE(read_file((out / "readme.txt").string()).find("micromark"), std::string::npos);

    auto markdown = run_command("pandoc -f docx -t markdown '" + (files / "report.docx").string() + "' 2>&1");
    for (const char* text : { "# Method", "### Pictures", "1.  Prepare the site.", "    -   soil", "        1.  surface" })
        EXPECT_NE(markdown.find(text), std::string::npos) << text << "\n" << markdown;
}

}

}

// The template helpers against their peers: ICU's calendars through python3-icu,
// python-docx and LibreOffice reading a DOCX built from the Word helpers' output, and
// the `exportTemplates` request through the headless engine.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <zip.h>

#include <unistd.h>

#include "conversion/template/builtin_templates.h"
#include "conversion/word/page_fields.h"
#include "conversion/word/template_styles.h"
#include "support/conversion_tool.h"

namespace kavelu::conversion {
namespace {

namespace fs = std::filesystem;

// Debian's Python modules (python-docx, icu) live only beside the system Python.
constexpr const char* Python = "/usr/bin/python3";

struct Ran {
    // The value from pclose is a wait status, not an exit code: 0 means the shell exited with 0,
    // while on Linux an exit code of 1 reads as 256. The initial -1 stays when the pipe never
    // opened, so comparing with 0 catches that too.
    int status = -1;
    std::string output;
};

Ran run_command(const std::string& command)
{
    Ran ran;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return ran;
    char buffer[4096];
    std::size_t n;
    // Reads to the end of the output before pclose waits for the command; one still writing to a
    // closed pipe could be killed by a signal. Only standard output arrives here, so callers that
    // want the error text add 2>&1.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        ran.output.append(buffer, n);
    ran.status = ::pclose(pipe);
    return ran;
}

fs::path scratch_folder(const std::string& name)
{
    // The process id keeps test programs that run at the same time apart. A folder left by an
    // earlier process with the same id is removed first, and removing one that doesn't exist is no
    // error.
    auto folder = fs::temp_directory_path() / ("kavelu-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string peer_script(const char* name)
{
    return std::string(KAVELU_SOURCE_DIR "/tests/conversion/peers/") + name;
}

TEST(TemplatePeers, HijriDatesEqualIcu)
{
    auto ran = run_command(std::string(Python) + " '" + peer_script("hijri_against_icu.py") + "' '" KAVELU_TEST_BIN "/kavelu-conversion' 2>&1");
    EXPECT_EQ(ran.status, 0) << ran.output;
    // The comma and space before the 0 matter: without them, 10 disagreements would match as well.
    EXPECT_NE(ran.output.find(", 0 disagreements"), std::string::npos) << ran.output;
}

TEST(TemplatePeers, ExportTemplatesRequestListsTheBuiltInTemplates)
{
    auto folder = scratch_folder("export-templates");
    {
        // The stream has a block of its own so that it is flushed and closed before the shell
        // opens the file as the program's input.
        std::ofstream requests(folder / "requests");
        requests << R"({"window":"main","request":{"type":"exportTemplates"}})" << "\n";
    }
    auto ran = run_command(std::string(KAVELU_TEST_BIN) + "/kavelu-request '" + (folder / "data").string() + "' < '" + (folder / "requests").string() + "'");
    // The folder goes before the first check, so a failed assertion or a parse exception leaves
    // nothing behind.
    fs::remove_all(folder);
    // The first line is taken as the reply; without a newline, find gives npos and substr takes
    // the whole output.
    auto reply = nlohmann::json::parse(ran.output.substr(0, ran.output.find('\n')));
    ASSERT_TRUE(reply.is_array()) << ran.output;
    ASSERT_EQ(reply.size(), 18u);
    auto list = list_export_templates();
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(reply[i], (nlohmann::json { { "id", list[i].id }, { "lang", list[i].lang }, { "name", list[i].name },
                                               { "standard", list[i].standard } }));
    }
    // The loop compares the reply with the program's own list, so an order wrong in both would
    // pass; these fixed entries pin it.
    EXPECT_EQ(reply[0]["id"], "abnt");
    EXPECT_EQ(reply[15]["name"], "خطاب رسمي");
    EXPECT_EQ(reply[17]["id"], "business-memo");
    EXPECT_FALSE(reply[0].contains("notes"));
}

TEST(TemplatePeers, ConversionToolAnswersTheTemplateOps)
{
    // The replies are read by position, so a request added in the middle shifts the indexes below.
    // A null template resolves to default values, while the string default is refused with an
    // error.
    auto replies = kavelu::testing::ask_conversion_tool_lines({
        R"({"op":"resolveTemplate","lang":"zh-CN","template":"china-gbt9704","date":"2026-10-08"})",
        R"({"op":"resolveTemplate","lang":"en","template":null,"date":null})",
        R"({"op":"resolveTemplate","lang":"en","template":"default","date":null})",
        R"({"op":"pageFields","text":"{page}/{total}","align":"center","rtl":true})",
        R"({"op":"hwpxRun","buffer":"<hp:run charPrIDRef=\"3\"><hp:t>a</hp:t></hp:run>","id":3,"text":"b\n"})",
        R"({"op":"hijri","year":1882,"month":11,"day":12})",
    });
    ASSERT_EQ(replies.size(), 6u);
    using Json = nlohmann::json;
    EXPECT_EQ(replies[0]["font_table"][1], (Json { "仿宋", "STFangsong" }));
    EXPECT_EQ(replies[0]["date_text"], "2026年10月8日");
    EXPECT_EQ(replies[0]["first_line_indent"], 640);
    // Lengths are in twentieths of a point: 37 mm is 37 / 25.4 * 1440 = 2097.6, rounded to 2098.
    // The page width 12240 below is 8.5 inches in the same unit.
    EXPECT_EQ(replies[0]["margin_top"], 2098);
    EXPECT_EQ(replies[0]["exact_line"], true);
    EXPECT_EQ(replies[0]["word_languages"], (Json { { "latin", "en-US" }, { "east_asia", "zh-CN" }, { "complex", nullptr } }));
    EXPECT_EQ(replies[0]["headings"][0]["font"]["east_asia"], "黑体");
    EXPECT_EQ(replies[1]["page_width"], 12240);
    EXPECT_EQ(replies[1]["heading_space"], nullptr);
    EXPECT_EQ(replies[1]["body_fonts"]["latin"], "Calibri");
    EXPECT_EQ(replies[2]["error"]["code"], "Invalid");
    // Compares only the start, up to the first field character. The Word schema wants bidi before
    // jc, so their order matters.
    EXPECT_TRUE(replies[3]["xml"].get<std::string>().starts_with(R"(<w:p><w:pPr><w:bidi/><w:jc w:val="center"/></w:pPr><w:r><w:fldChar)")) << replies[3];
    // The run in the buffer already has id 3, so the new text joins its text element instead of
    // opening another run: a becomes ab, and the newline becomes a line break element.
    EXPECT_EQ(replies[4]["buffer"], R"(<hp:run charPrIDRef="3"><hp:t>ab<hp:lineBreak/></hp:t></hp:run>)");
    EXPECT_EQ(replies[5], (Json { { "year", 1300 }, { "month", 1 }, { "day", 1 } }));
}

constexpr const char* WordNamespaces[][2] = {
    { "xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main" },
    { "xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships" },
};

pugi::xml_node word_root(pugi::xml_document& document, const char* name)
{
    // An XML declaration must come first in a file, so it is appended before the root. The
    // returned node is a handle into the document, so the document must outlive it.
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    auto root = document.append_child(name);
    for (const auto& [attribute, uri] : WordNamespaces)
        root.append_attribute(attribute) = uri;
    return root;
}

std::string xml_text(const pugi::xml_document& document)
{
    std::ostringstream out;
    // Raw format adds no indentation or line breaks between elements. The declaration from
    // word_root is the one written, since pugixml adds its own only when the document has none.
    document.save(out, "", pugi::format_raw);
    return out.str();
}

void add_part(zip_t* archive, const char* name, const std::string& text)
{
    // libzip reads the buffer when the archive is closed; it keeps its own copy.
    void* copy = std::malloc(text.size());
    std::memcpy(copy, text.data(), text.size());
    // The last argument hands the buffer to libzip, which releases it with free; that is why it
    // comes from malloc. The caller's text can be a temporary that is gone before the archive is
    // closed.
    zip_source_t* source = zip_source_buffer(archive, copy, text.size(), 1);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8), 0) << name;
}

// A one-page DOCX whose heading styles come from `docx_template_styles` and whose
// header and footer hold `docx_page_fields` paragraphs.
void write_docx(const fs::path& path, const ResolvedTemplate& resolved, const Template& chosen)
{
    pugi::xml_document styles_part;
    auto styles = word_root(styles_part, "w:styles");
    for (unsigned level = 1; level <= 6; ++level) {
        // A template may define fewer than six headings; the levels beyond pass a null style and
        // get defaults. With one heading, level 1 points to headings[0] and levels 2 to 6 pass
        // null.
        const HeadingStyle* style = level <= chosen.headings.size() ? &chosen.headings[level - 1] : nullptr;
        docx_template_styles(styles, "Heading" + std::to_string(level), "heading " + std::to_string(level), resolved, style, level);
    }
    docx_template_styles(styles, "Title", "Title", resolved, chosen.title ? &*chosen.title : nullptr, 1);

    pugi::xml_document header_part;
    auto header_root = word_root(header_part, "w:hdr");
    docx_page_fields(header_root, "- {page} -", Align::Center, false);
    docx_page_fields(header_root, "{total}", Align::End, true);
    pugi::xml_document footer_part;
    // A template passed here must resolve to a page number format, since the footer is built from
    // it.
    docx_page_fields(word_root(footer_part, "w:ftr"), *resolved.page_number_format, resolved.page_number_align, false);

    pugi::xml_document document_part;
    auto body = word_root(document_part, "w:document").append_child("w:body");
    for (const char* style : { "Title", "Heading2" }) {
        auto p = body.append_child("w:p");
        // pStyle refers to the style's id, Heading2 without a space, not to its name, heading 2.
        p.append_child("w:pPr").append_child("w:pStyle").append_attribute("w:val") = style;
        p.append_child("w:r").append_child("w:t").text() = style;
    }
    // sectPr has to be the last child of the body, and inside it the schema puts the header and
    // footer references before page size and margins.
    auto section = body.append_child("w:sectPr");
    auto header = section.append_child("w:headerReference");
    header.append_attribute("w:type") = "default";
    // This id must equal the one in document_rels, which is what links the section to header1.xml.
    header.append_attribute("r:id") = "rIdHeader";
    auto footer = section.append_child("w:footerReference");
    footer.append_attribute("w:type") = "default";
    footer.append_attribute("r:id") = "rIdFooter";
    auto size = section.append_child("w:pgSz");
    size.append_attribute("w:w") = resolved.page_width;
    size.append_attribute("w:h") = resolved.page_height;
    auto margins = section.append_child("w:pgMar");
    margins.append_attribute("w:top") = resolved.margin_top;
    margins.append_attribute("w:right") = resolved.margin_right;
    margins.append_attribute("w:bottom") = resolved.margin_bottom;
    margins.append_attribute("w:left") = resolved.margin_left;
    margins.append_attribute("w:header") = 708;
    margins.append_attribute("w:footer") = 708;
    margins.append_attribute("w:gutter") = 0;

    const std::string main = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    // A part's content type comes from its Override if it has one, otherwise from the default for
    // its extension. A new XML part of its own type needs an entry here, a relationship and an
    // add_part call.
    const std::string types = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType=")" + main + R"(document.main+xml"/>)"
        R"(<Override PartName="/word/styles.xml" ContentType=")" + main + R"(styles+xml"/>)"
        R"(<Override PartName="/word/header1.xml" ContentType=")" + main + R"(header+xml"/>)"
        R"(<Override PartName="/word/footer1.xml" ContentType=")" + main + R"(footer+xml"/>)"
        R"(</Types>)";
    const std::string relationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string package_rels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type=")" + relationship + R"(officeDocument" Target="word/document.xml"/>)"
        R"(</Relationships>)";
    // Targets are relative to the folder of the part they belong to, so styles.xml here means
    // word/styles.xml, while the package relationships above start from the root.
    const std::string document_rels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rIdStyles" Type=")" + relationship + R"(styles" Target="styles.xml"/>)"
        R"(<Relationship Id="rIdHeader" Type=")" + relationship + R"(header" Target="header1.xml"/>)"
        R"(<Relationship Id="rIdFooter" Type=")" + relationship + R"(footer" Target="footer1.xml"/>)"
        R"(</Relationships>)";

    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    add_part(archive, "[Content_Types].xml", types);
    add_part(archive, "_rels/.rels", package_rels);
    add_part(archive, "word/_rels/document.xml.rels", document_rels);
    add_part(archive, "word/document.xml", xml_text(document_part));
    add_part(archive, "word/styles.xml", xml_text(styles_part));
    add_part(archive, "word/header1.xml", xml_text(header_part));
    add_part(archive, "word/footer1.xml", xml_text(footer_part));
    // libzip writes the file on closing, so a failure to write shows up here and not in add_part.
    ASSERT_EQ(zip_close(archive), 0);
}

// The German business letter's layout, with a 14-point body so that the default
// heading sizes differ from the body: python-docx must read back the page-number
// fields in order and every heading style's size and emphasis, and LibreOffice must
// open the file and print the page line. The template's faces (Arial here) are
// Windows faces; on this machine LibreOffice gets them through fontconfig's
// substitutes, which changes no text.
TEST(TemplatePeers, WordHelpersReadBackInPythonDocxAndLibreOffice)
{
    const Template* din = find_export_template("din-5008");
    ASSERT_NE(din, nullptr);
    Template chosen = *din;
    chosen.size = 14;
    // The braces copy the first heading before the assignment replaces the vector's contents.
    // Dropping the other levels is what sends 2 to 6 to the defaults.
    chosen.headings = { chosen.headings[0] };
    chosen.headings[0].italic = true;
    chosen.headings[0].caps = true;
    chosen.headings[0].bold = false;
    chosen.headings[0].align = Align::Center;
    auto resolved = resolve_export_template("de", &chosen, std::nullopt);
    // 14 points are 28 half-points; the default heading sizes checked below build on this body
    // size.
    ASSERT_EQ(resolved.size_half_points, 28u);

    auto folder = scratch_folder("docx-peers");
    auto file = folder / "din.docx";
    write_docx(file, resolved, chosen);

    auto read = run_command(std::string(Python) + " '" + peer_script("read_docx.py") + "' '" + file.string() + "' 2>&1");
    ASSERT_EQ(read.status, 0) << read.output;
    auto dump = nlohmann::json::parse(read.output);
    const auto& footer = dump["footer"][0];
    EXPECT_EQ(footer["alignment"], "RIGHT (2)");
    EXPECT_EQ(footer["bidi"], false);
    using Json = nlohmann::json;
    const Json field_chars = { "begin", "separate", "end" };
    const Json dirty = { "false", "false", "false" };
    EXPECT_EQ(footer["runs"], (Json { { "text", "Seite " }, { "field", "PAGE", field_chars, dirty, "1" }, { "text", " von " },
                                      { "field", "NUMPAGES", field_chars, dirty, "1" } }));
    const auto& header = dump["header"][0];
    EXPECT_EQ(header["alignment"], "CENTER (1)");
    EXPECT_EQ(header["bidi"], false);
    EXPECT_EQ(header["runs"], (Json { { "text", "- " }, { "field", "PAGE", field_chars, dirty, "1" }, { "text", " -" } }));
    const auto& right_to_left = dump["header"][1];
    EXPECT_EQ(right_to_left["bidi"], true);
    EXPECT_EQ(right_to_left["alignment"], "RIGHT (2)");
    EXPECT_EQ(right_to_left["runs"], (Json { { "field", "NUMPAGES", field_chars, dirty, "1" } }));

    const auto& styles = dump["styles"];
    // Level 1 carries the template's style; 2 to 6 the defaults over the 14-point body.
    EXPECT_EQ(styles["Heading 1"]["half_points"], 22);
    // Bold set to false reads back as null, not as false.
    EXPECT_EQ(styles["Heading 1"]["bold"], nullptr);
    EXPECT_EQ(styles["Heading 1"]["italic"], true);
    EXPECT_EQ(styles["Heading 1"]["caps"], true);
    EXPECT_EQ(styles["Heading 1"]["alignment"], "CENTER (1)");
    // Half-points for levels 2 to 6, hence the index level - 2: 46 is 23 points, and the last
    // equals the body's 28.
    const int defaults[] = { 46, 37, 32, 30, 28 };
    for (int level = 2; level <= 6; ++level) {
        const auto& style = styles["Heading " + std::to_string(level)];
        EXPECT_EQ(style["half_points"], defaults[level - 2]) << level;
        EXPECT_EQ(style["bold"], true) << level;
        EXPECT_EQ(style["italic"], nullptr) << level;
        EXPECT_EQ(style["caps"], nullptr) << level;
        EXPECT_EQ(style["alignment"], nullptr) << level;
        // Word counts outline levels from 0, so Heading 2 has outline 1.
        EXPECT_EQ(style["outline"], std::to_string(level - 1)) << level;
        EXPECT_EQ(style["spacing"], (Json { "220", "0" })) << level;
        EXPECT_EQ(style["color"], "000000") << level;
        EXPECT_EQ(style["fonts"], (Json { { "ascii", "Arial" }, { "hAnsi", "Arial" } })) << level;
    }
    EXPECT_EQ(styles["Title"]["half_points"], 22);
    EXPECT_EQ(styles["Title"]["outline"], "0");

    // LibreOffice in a profile of its own, so that it neither meets nor waits for
    // another instance.
    auto profile = folder / "profile";
    auto converted = run_command("soffice -env:UserInstallation=file://" + profile.string()
                                 + " --headless --convert-to pdf --outdir '" + folder.string() + "' '" + file.string() + "' 2>&1");
    ASSERT_EQ(converted.status, 0) << converted.output;
    // Word by word as poppler places them: it joins words whose gap is narrow, as the
    // dashes around the page number are set.
    auto boxes = run_command("pdftotext -bbox '" + (folder / "din.pdf").string() + "' - 2>&1");
    ASSERT_EQ(boxes.status, 0) << boxes.output;
    std::string words;
    // Each round finds a word's opening tag, takes the text between its closing bracket and the
    // end tag, and resumes the search at that end tag, so no word is read twice. The loop ends
    // when find returns npos.
    for (std::size_t at = 0; (at = boxes.output.find("<word ", at)) != std::string::npos;) {
        std::size_t start = boxes.output.find('>', at) + 1;
        std::size_t end = boxes.output.find("</word>", start);
        // One space joins the words, so a phrase matches whether poppler placed it as one word or
        // as several.
        words += (words.empty() ? "" : " ") + boxes.output.substr(start, end - start);
        at = end;
    }
    EXPECT_NE(words.find("- 1 -"), std::string::npos) << words;
    EXPECT_NE(words.find("Seite 1 von 1"), std::string::npos) << words;
    EXPECT_NE(words.find("Title Heading2"), std::string::npos) << words;
    // The files stay for a look when a check failed.
    if (!HasFailure())
        fs::remove_all(folder);
}

}
}

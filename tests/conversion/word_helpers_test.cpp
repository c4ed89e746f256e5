/*
 * Compares the markup built by the Word and HWPX export helpers with the exact output expected.
 * The Word tests hand a pugixml document or parent node to a helper, which returns the paragraph
 * or style node it made, and then read elements and attributes from that node. In pugixml a
 * missing element or attribute reads as false, zero or an empty string, so the long lookup chains
 * need no null checks. The HWPX test works on strings, because its escaping and run helpers append
 * to a buffer that the caller owns.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "conversion/hwpx_package/hwpx_text.h"
#include "conversion/template/builtin_templates.h"
#include "conversion/word/page_fields.h"
#include "conversion/word/template_styles.h"

namespace kavelu::conversion {
namespace {

// A page-number paragraph's runs written short: plain text as it stands, fields as
// [PAGE] or [NUMPAGES].
std::string runs_of(pugi::xml_node paragraph)
{
    std::string out;
    for (auto run : paragraph.children("w:r")) {
        // The presence of w:instrText decides that a run is a field. Everything else must be
        // literal text, and a run with neither element would fail the check on xml:space below.
        if (auto instruction = run.child("w:instrText")) {
            std::vector<std::string> parts;
            for (auto child : run.children())
                parts.push_back(child.name());
            // The whole field sits in one run: three w:fldChar marks around the instruction and a
            // placeholder result. Word takes the marks in document order, so the order of the
            // children is checked as well as their names.
            EXPECT_EQ(parts, (std::vector<std::string> { "w:fldChar", "w:instrText", "w:fldChar", "w:t", "w:fldChar" }));
            EXPECT_STREQ(run.child("w:t").text().get(), "1");
            for (auto c : run.children("w:fldChar"))
                EXPECT_STREQ(c.attribute("w:dirty").value(), "false");
            out += std::string("[") + instruction.text().get() + "]";
        } else {
            auto t = run.child("w:t");
            // Without "preserve", Word may drop spaces at the ends of a run, and "Seite " would
            // run into the number that follows it.
            EXPECT_STREQ(t.attribute("xml:space").value(), "preserve");
            out += std::string("(") + t.text().get() + ")";
        }
    }
    return out;
}

TEST(PageFields, SplitsTheTextAtItsMarkers)
{
    struct Case {
        const char* text;
        const char* runs;
    };
    // Markers match exactly. Wrong case, inner spaces, a longer word or a missing closing brace
    // leave the braces as literal text, and that text stays in a single run. Two adjacent markers
    // give no empty run between them, and an empty text gives a paragraph without runs.
    const Case cases[] = {
        { "Seite {page} von {total}", "(Seite )[PAGE]( von )[NUMPAGES]" },
        { "{page}", "[PAGE]" },
        { "- {page} -", "(- )[PAGE]( -)" },
        { "{page}{page}", "[PAGE][PAGE]" },
        { "{total}/{page}", "[NUMPAGES](/)[PAGE]" },
        { "{Page} { page } {pagex} {page", "({Page} { page } {pagex} {page)" },
        { "no markers", "(no markers)" },
        { "", "" },
    };
    for (const auto& c : cases) {
        pugi::xml_document document;
        auto paragraph = docx_page_fields(document, c.text, Align::Start, false);
        EXPECT_EQ(runs_of(paragraph), c.runs) << c.text;
        // Start alignment in a left-to-right paragraph is the default, so no w:pPr is written at
        // all.
        EXPECT_FALSE(paragraph.child("w:pPr")) << c.text;
    }
    pugi::xml_document document;
    // The last argument asks for a right-to-left paragraph, which shows up as w:bidi. Justify has
    // its own word in the format: "both".
    auto right = docx_page_fields(document, "{page}", Align::Outside, true);
    EXPECT_TRUE(right.child("w:pPr").child("w:bidi"));
    EXPECT_STREQ(right.child("w:pPr").child("w:jc").attribute("w:val").value(), "right");
    EXPECT_STREQ(docx_page_fields(document, "x", Align::Justify, false).child("w:pPr").child("w:jc").attribute("w:val").value(), "both");
}

TEST(TemplateStyles, SizesEmphasisFontsAndSpacing)
{
    // Sizes are given in points and stored in half-points, so 14 becomes 28. The heading space is
    // written in twentieths of a point: 12 before becomes 240 and 6 after becomes 120.
    auto chosen = read_export_template(R"({"size": 14, "headingSpace": [12, 6],
        "fonts": {"heading": {"latin": "Arial", "complex": "Tahoma"}}})");
    ASSERT_TRUE(chosen);
    auto resolved = resolve_export_template("en", &*chosen, std::nullopt);
    ASSERT_EQ(resolved.size_half_points, 28u);

    pugi::xml_document document;
    auto styles = document.append_child("w:styles");
    // Half-point sizes derived from a body size of 28: level 1 is twice the body, level 6 equals
    // it, and the levels between shrink step by step.
    const unsigned expected[] = { 56, 46, 37, 32, 30, 28 };
    for (unsigned level = 1; level <= 6; ++level) {
        // A null heading style asks for the defaults: bold, black, no italics, capitals or
        // alignment. Levels count from 1 here but w:outlineLvl counts from 0, so level 1 is
        // written as 0.
        auto style = docx_template_styles(styles, "Heading" + std::to_string(level), "heading " + std::to_string(level), resolved, nullptr, level);
        EXPECT_STREQ(style.attribute("w:type").value(), "paragraph");
        EXPECT_EQ(style.child("w:rPr").child("w:sz").attribute("w:val").as_uint(), expected[level - 1]) << level;
        EXPECT_EQ(style.child("w:rPr").child("w:szCs").attribute("w:val").as_uint(), expected[level - 1]) << level;
        EXPECT_EQ(style.child("w:pPr").child("w:outlineLvl").attribute("w:val").as_uint(), level - 1);
        EXPECT_TRUE(style.child("w:rPr").child("w:b") && style.child("w:rPr").child("w:bCs"));
        EXPECT_FALSE(style.child("w:rPr").child("w:i") || style.child("w:rPr").child("w:caps") || style.child("w:pPr").child("w:jc"));
        EXPECT_EQ(style.child("w:pPr").child("w:spacing").attribute("w:before").as_uint(), 240u);
        EXPECT_EQ(style.child("w:pPr").child("w:spacing").attribute("w:after").as_uint(), 120u);
        EXPECT_STREQ(style.child("w:rPr").child("w:color").attribute("w:val").value(), "000000");
    }

    // A heading style overrides the derived values one by one. The size 10.5 gives 21 half-points
    // in place of the 56 of level 1, and the East Asian font fills its own slot while the Latin
    // and complex fonts still come from the template.
    HeadingStyle plain;
    plain.bold = false;
    plain.size = 10.5;
    plain.font.east_asia = "黑体";
    auto bare = docx_template_styles(styles, "Title", "Title", resolved, &plain, 1);
    auto run = bare.child("w:rPr");
    EXPECT_EQ(run.child("w:sz").attribute("w:val").as_uint(), 21u);
    // Turning bold off leaves the elements out; they are not written with an off value.
    EXPECT_FALSE(run.child("w:b") || run.child("w:bCs") || run.child("w:i") || run.child("w:caps"));
    EXPECT_EQ(bare.child("w:pPr").child("w:outlineLvl").attribute("w:val").as_uint(), 0u);
    auto fonts = run.child("w:rFonts");
    EXPECT_STREQ(fonts.attribute("w:ascii").value(), "Arial");
    EXPECT_STREQ(fonts.attribute("w:hAnsi").value(), "Arial");
    EXPECT_STREQ(fonts.attribute("w:eastAsia").value(), "黑体");
    EXPECT_STREQ(fonts.attribute("w:cs").value(), "Tahoma");
    // A theme font attribute would take precedence over w:ascii in Word and hide the chosen font.
    EXPECT_FALSE(fonts.attribute("w:asciiTheme"));

    HeadingStyle marked;
    marked.italic = marked.caps = true;
    marked.align = Align::End;
    // 12.25 points are 24.5 half-points, and the half rounds up to 25.
    marked.size = 12.25;
    auto styled = docx_template_styles(styles, "Heading2", "heading 2", resolved, &marked, 2);
    EXPECT_EQ(styled.child("w:rPr").child("w:sz").attribute("w:val").as_uint(), 25u);
    EXPECT_TRUE(styled.child("w:rPr").child("w:i") && styled.child("w:rPr").child("w:iCs") && styled.child("w:rPr").child("w:caps"));
    EXPECT_STREQ(styled.child("w:pPr").child("w:jc").attribute("w:val").value(), "right");

    auto without_spacing = resolve_export_template("ja", nullptr, std::nullopt);
    auto at_21 = docx_template_styles(styles, "Heading1", "heading 1", without_spacing, nullptr, 1);
    EXPECT_FALSE(at_21.child("w:pPr").child("w:spacing"));
    // The size is set directly on the resolved template, since heading_half_points reads the body
    // size from there. With 21, level 1 gives 42 and level 6 gives 21.
    without_spacing.size_half_points = 21;
    const unsigned small[] = { 42, 35, 28, 24, 22, 21 };
    for (unsigned level = 1; level <= 6; ++level)
        EXPECT_EQ(heading_half_points(without_spacing, nullptr, level), small[level - 1]);
    // A negative size ends at 0; the result is unsigned, so a plain conversion of -8 would wrap to
    // a huge number.
    HeadingStyle negative;
    negative.size = -4;
    EXPECT_EQ(heading_half_points(without_spacing, &negative, 1), 0u);
}

TEST(HwpxText, EscapesAndJoinsRuns)
{
    std::string buffer;
    // A tab becomes a space and a newline becomes an hp:lineBreak element. Carriage return, form
    // feed, U+FFFE and U+FFFF are dropped, while the apostrophe, 0x7F and U+FFFD pass unchanged.
    hwpx_escape_text(buffer, "\t\n\r\f\"&'<>\x7f\uFFFE\uFFFF\uFFFDz");
    EXPECT_EQ(buffer, " <hp:lineBreak/>&quot;&amp;'&lt;&gt;\x7f\uFFFDz");

    struct Step {
        std::uint32_t id;
        const char* text;
    };
    struct Case {
        const char* start;
        std::vector<Step> steps;
        const char* expected;
    };
    // Text joins the run at the end of the buffer when that run has the same id and holds nothing
    // but text. The id is compared whole, so 12 followed by 1 opens a new run. A control inside
    // the last run, or markup after it, also forces a new run, and an empty text leaves the buffer
    // as it was.
    const Case cases[] = {
        { "", { { 1, "a" }, { 1, "b" } }, R"(<hp:run charPrIDRef="1"><hp:t>ab</hp:t></hp:run>)" },
        { "", { { 1, "a" }, { 2, "b" } }, R"(<hp:run charPrIDRef="1"><hp:t>a</hp:t></hp:run><hp:run charPrIDRef="2"><hp:t>b</hp:t></hp:run>)" },
        { "", { { 12, "a" }, { 1, "b" } }, R"(<hp:run charPrIDRef="12"><hp:t>a</hp:t></hp:run><hp:run charPrIDRef="1"><hp:t>b</hp:t></hp:run>)" },
        { R"(<hp:run charPrIDRef="1"><hp:ctrl>x</hp:ctrl><hp:t>a</hp:t></hp:run>)", { { 1, "b" } },
          R"(<hp:run charPrIDRef="1"><hp:ctrl>x</hp:ctrl><hp:t>a</hp:t></hp:run><hp:run charPrIDRef="1"><hp:t>b</hp:t></hp:run>)" },
        { R"(<hp:run charPrIDRef="1"><hp:t>a</hp:t></hp:run></hp:p>)", { { 1, "b" } },
          R"(<hp:run charPrIDRef="1"><hp:t>a</hp:t></hp:run></hp:p><hp:run charPrIDRef="1"><hp:t>b</hp:t></hp:run>)" },
        { R"(<hp:run charPrIDRef="1"><hp:t>a</hp:t></hp:run>)", { { 1, "" } }, R"(<hp:run charPrIDRef="1"><hp:t>a</hp:t></hp:run>)" },
        { "<hp:p>", { { 0, "a<b" } }, R"(<hp:p><hp:run charPrIDRef="0"><hp:t>a&lt;b</hp:t></hp:run>)" },
    };
    for (const auto& c : cases) {
        std::string b = c.start;
        for (const auto& step : c.steps)
            hwpx_append_run(b, step.id, step.text);
        EXPECT_EQ(b, c.expected) << c.start;
    }

    EXPECT_EQ(korean_font_name("Malgun Gothic"), "맑은 고딕");
    EXPECT_EQ(korean_font_name("BatangChe"), "바탕체");
    for (const char* other : { "malgun gothic", "Malgun Gothic ", "GulimChex", "Times New Roman", "" }) {
        std::string_view name = other;
        // Comparing the data pointers, not the characters, shows that an unknown name comes back
        // as the caller's own view. Its storage must therefore outlive the result.
        EXPECT_EQ(korean_font_name(name).data(), name.data()) << other;
    }
    EXPECT_EQ(hwpx_font_languages("0", "0", "0", "0", "0", "0", "0"),
              R"(hangul="0" latin="0" hanja="0" japanese="0" other="0" symbol="0" user="0")");
    // Seven different values reveal swapped arguments, which the call with equal values cannot.
    EXPECT_EQ(hwpx_font_languages("1", "2", "3", "4", "5", "6", "7"),
              R"(hangul="1" latin="2" hanja="3" japanese="4" other="5" symbol="6" user="7")");
}

}
}

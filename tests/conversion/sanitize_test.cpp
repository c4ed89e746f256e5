/*
 * Tests the HTML and SVG sanitising functions and the step that puts rendered diagrams into a
 * parsed document. Markup goes through the sanitiser and is compared with the exact text expected,
 * while links and picture sources are checked by scheme. The diagram tests parse Markdown,
 * substitute drawings for matching code blocks and compare a written dump of the resulting model.
 * Larger inputs come from fixture files in the source tree.
 */
#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conversion/model/diagrams.h"
#include "conversion/model/parse_model.h"
#include "conversion/support/dump.h"
#include "html/sanitize.h"

namespace kavelu {
namespace {

std::string fixture(const char* name, const char* folder = "svg")
{
    // A file that can't be opened gives an empty string instead of an error; for the JSON fixtures
    // the parse that follows then throws.
    std::ifstream in(std::string(KAVELU_SOURCE_DIR "/tests/fixtures/conversion/") + folder + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SvgSanitizer, RemovesWhatCouldRunOrLoad)
{
    auto cases = nlohmann::json::parse(fixture("hostile.json"));
    for (const auto& c : cases) {
        auto out = html::sanitize_svg(c["svg"].get<std::string>());
        ASSERT_TRUE(out) << c["name"];
        EXPECT_TRUE(out->removed) << c["name"];
        EXPECT_EQ(out->svg, c["out"].get<std::string>()) << c["name"];
    }
}

TEST(SvgSanitizer, KeepsAMermaidDrawingByteForByte)
{
    std::string svg = fixture("mermaid-flowchart.svg");
    // The file's last newline lies outside the drawing, and the comparison below is exact, so it
    // is trimmed first.
    while (!svg.empty() && svg.back() == '\n')
        svg.pop_back();
    auto out = html::sanitize_svg(svg);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->removed);
    EXPECT_EQ(out->svg, svg);
}

TEST(SvgSanitizer, NoDrawingLeft)
{
    // Finding no drawing is a success with an empty result, not an error: no svg at all, a tag cut
    // off, an svg that is only script text, and empty input.
    for (const char* text : { "<div>no svg</div>", "<svg", "<script><svg></svg></script>", "" }) {
        auto out = html::sanitize_svg(text);
        ASSERT_TRUE(out) << text;
        EXPECT_TRUE(out->svg.empty()) << text;
    }
    std::string deep;
    // Nesting 100000 elements deep must come back as an error with a message key, unlike the empty
    // result above.
    for (int i = 0; i < 100000; ++i)
        deep += "<g>";
    auto out = html::sanitize_svg("<svg>" + deep);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message()->key(), "backend.limit");
}

TEST(LinkChecks, SchemesAndDataPictures)
{
    // A colon after a slash doesn't end a scheme, so a/b:c is a relative path and passes.
    for (const char* ok : { "https://x", "http://x", "mailto:a@b", "/rel", "rel/x.html", "#frag", "?q=1", "a/b:c" })
        EXPECT_TRUE(html::is_safe_link(ok)) << ok;
    // Browsers strip leading spaces and drop tabs inside a URL, so both disguised spellings would
    // still run as javascript.
    for (const char* bad : { "javascript:x", " JAVASCRIPT:x", "java\tscript:x", "vbscript:x", "data:text/html,x", "file:///etc/passwd", ":x" })
        EXPECT_FALSE(html::is_safe_link(bad)) << bad;
    EXPECT_TRUE(html::is_safe_image_source("data:image/png;base64,AA"));
    EXPECT_FALSE(html::is_safe_image_source("data:image/svg+xml;base64,AA"));
}

// What a formula's drawing is left with: the sanitised markup, or "refused".
std::string math_kept(std::string_view html, bool* removed = nullptr)
{
    auto parsed = html::parse_html(html);
    if (!parsed)
        return "refused";
    // The parsed tree is edited in place, so the text serialised below shows what is left. When
    // parsing fails, removed keeps the caller's value.
    bool gone = html::sanitize(parsed->body, html::Profile::Math);
    if (removed)
        *removed = gone;
    return html::serialize(parsed->body);
}

std::size_t start_tags(std::string_view html)
{
    std::size_t count = 0;
    // In a span around one letter, the bracket at 0 counts and the one at 7, followed by a slash,
    // doesn't, which gives 1.
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1))
        count += at + 1 < html.size() && html[at + 1] != '/';
    return count;
}

TEST(MathSanitizer, KeepsEveryPartOfTheRenderersDrawing)
{
    // Fractions, roots, matrices, stretchy arrows and braces, colours, boxes, strikes,
    // big operators, fonts, rules and tags, as the writing view draws them.
    for (const auto& formula : nlohmann::json::parse(fixture("katex.json", "math"))) {
        std::string html = formula["html"];
        // Starts as true so that a refused parse, which leaves it untouched, fails the check
        // below.
        bool removed = true;
        std::string kept = math_kept(html, &removed);
        EXPECT_FALSE(removed) << formula["tex"];
        // The boxes keep the styles that place them, and the MathML its formula.
        EXPECT_NE(kept.find("style=\"height:"), std::string::npos) << formula["tex"];
        EXPECT_NE(kept.find("<annotation encoding=\"application/x-tex\">"), std::string::npos) << formula["tex"];
        EXPECT_EQ(start_tags(kept), start_tags(html)) << formula["tex"];
    }
}

TEST(MathSanitizer, RemovesWhatCouldRunLoadOrCoverThePage)
{
    struct Case {
        const char* html;
        const char* kept;
    };
    // A refused declaration goes alone, and those kept are written back with a closing semicolon;
    // a style with none left disappears, as on the path. The CSS escape in the third row spells
    // url, so matching the raw letters would miss it. The link goes with its content, which is why
    // b is missing from ac.
    const Case cases[] = {
        { "<span class=\"katex\" onclick=\"x()\" id=\"a\">x</span>", "<span class=\"katex\">x</span>" },
        { "<span style=\"height:1em;background-image:url(https://x/y.png);top:-2em\">x</span>",
          "<span style=\"height:1em;top:-2em;\">x</span>" },
        { "<span style=\"color:u\\72l(x);width:expression(alert(1));margin-right:calc(100% - 0.2em)\">x</span>",
          "<span style=\"margin-right:calc(100% - 0.2em);\">x</span>" },
        { "<span style=\"position:fixed;top:0;left:0;width:100%;height:100%\">x</span>",
          "<span style=\"top:0;left:0;width:100%;height:100%;\">x</span>" },
        { "<span style=\"color:red;font-family:'x';content:'y'\">x</span>", "<span style=\"color:red;\">x</span>" },
        { "<span style=\"position:absolute\"></span>", "<span style=\"position:absolute;\"></span>" },
        { "<span>a<script>alert(1)</script><style>*{}</style><img src=x onerror=y><a href=\"javascript:x\">b</a>c</span>",
          "<span>ac</span>" },
        { "<math><mi href=\"javascript:x\" mathvariant=\"normal\">x</mi><mglyph src=\"x.png\"/>"
          "<annotation-xml><span>y</span></annotation-xml></math>",
          // The parser ends the formula at the HTML inside it, as a browser does.
          "<math><mi mathvariant=\"normal\">x</mi></math><span>y</span>" },
        { "<svg onload=\"x()\"><path d=\"M0 0\" style=\"fill:url(#a)\"/><image href=\"x.png\"/>"
          "<foreignObject><span>x</span></foreignObject></svg>",
          "<svg><path d=\"M0 0\"/></svg>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(math_kept(c.html), c.kept) << c.html;
}

using conversion::Diagram;

std::string substituted(std::string_view markdown, const std::vector<Diagram>& diagrams, size_t* warnings = nullptr)
{
    std::vector<LocalizedMessage> list;
    auto model = conversion::parse_conversion_model(markdown, list);
    EXPECT_TRUE(model);
    // Warnings from parsing are dropped, so the count covers only what the substitution adds.
    list.clear();
    conversion::substitute_diagrams(*model, diagrams, list);
    if (warnings)
        *warnings = list.size();
    return conversion::testing::dump(*model);
}

TEST(Diagrams, MatchesMermaidBlocksBySource)
{
    const std::string svg = "<svg><g/></svg>";
    const std::string figure = "html'<figure class=\"diagram\"><svg><g/></svg></figure>\\n'";
    const std::string png = "data:image/png;base64,iVBO";
    // A block matches when the first word of its info string is mermaid, capitalised or not, and
    // its source equals a diagram's apart from trailing newlines; a trailing space still differs.
    // The first diagram with that source decides, even with no picture. The PNG is used only when
    // the SVG is empty or holds no drawing; with neither, the code block stays.
    struct Case {
        const char* markdown;
        std::vector<Diagram> diagrams;
        std::string model;
    } cases[] = {
        { "```Mermaid and more\nA\n```\n", { { "A", svg, "" } }, figure },
        { "```mermaid-js\nA\n```\n", { { "A", svg, "" } }, "code:mermaid-js['A\\n']" },
        { "```mermaidx\nA\n```\n", { { "A", svg, "" } }, "code:mermaidx['A\\n']" },
        { "```\nA\n```\n", { { "A", svg, "" } }, "code:['A\\n']" },
        { "```mermaid\nA\n```\n", { { "A\n\n", svg, "" } }, figure },
        { "```mermaid\nA \n```\n", { { "A", svg, "" } }, "code:mermaid['A \\n']" },
        { "```mermaid\nA\n```\n", { { "A", "", "" }, { "A", svg, "" } }, "code:mermaid['A\\n']" },
        { "```mermaid\nA\n```\n", { { "A", svg, png } }, figure },
        { "```mermaid\nA\n```\n", { { "A", "", png } }, "p[img(" + png + ")['mermaid']]" },
        { "```mermaid\nA\n```\n", { { "A", "\n<svg><g/></svg>", "" } },
          "html'<figure class=\"diagram\">\\n<svg><g/></svg></figure>\\n'" },
        { "> ```mermaid\n> A\n> ```\n>\n> after\n", { { "A", svg, "" } }, "quote[" + figure + " p['after']]" },
        { "```mermaid\nA\n```\n", {}, "code:mermaid['A\\n']" },
        { "```mermaid\nA\n```\n", { { "A", "<svg><script>x</script></svg>", "" } },
          "html'<figure class=\"diagram\"><svg/></figure>\\n'" },
        { "```mermaid\nA\n```\n", { { "A", "<svg", png } }, "p[img(" + png + ")['mermaid']]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(substituted(c.markdown, c.diagrams), c.model) << c.markdown;
}

TEST(Diagrams, OneWarningWhenSanitisingRemovedAnything)
{
    size_t warnings = 0;
    std::string hostile = "<svg onload=\"x()\"><g/></svg>";
    // Both drawings lose their onload, yet one warning is expected for the whole document.
    substituted("```mermaid\nA\n```\n\n```mermaid\nB\n```\n", { { "A", hostile, "" }, { "B", hostile, "" } }, &warnings);
    EXPECT_EQ(warnings, 1u);
    std::string mermaid = fixture("mermaid-flowchart.svg");
    auto out = substituted("```mermaid\nA\n```\n", { { "A", mermaid, "" } }, &warnings);
    EXPECT_EQ(warnings, 0u);
    // The dump writes a newline as a backslash and n, so this prefix is found only while the first
    // 200 characters hold no newline.
    EXPECT_NE(out.find(mermaid.substr(0, 200)), std::string::npos);
}

}
}

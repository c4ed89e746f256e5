// The standalone page: its exact bytes for a small document, its policy, the
// direction marks and the inputs it replaces rather than reports.
#include <fstream>
#include <regex>

#include "conversion/html/body_passes.h"
#include "conversion/html/direction.h"
#include "conversion/html/page.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/walkers.h"
#include "exports/support/jobs.h"

namespace kavelu::testing {

namespace {

using namespace kavelu::conversion;

// Opened in binary so that line ends reach the byte comparison untouched. A file that cannot be
// opened yields an empty string, not an error.
std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(KAVELU_SOURCE_DIR) + "/tests/exports/fixtures/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs just the parser and the direction pass, without the other body passes. A failed parse is
// recorded and gives an empty body, so the remaining cases still run.
std::string body_of(std::string_view markdown)
{
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(markdown, warnings);
    EXPECT_TRUE(model.has_value());
    return model ? add_direction_attributes(*model) : std::string();
}

using Page = ExportSession;

TEST_F(Page, ASmallDocumentGivesTheGoldenPageByteForByte)
{
    // One picture beside the document, cited twice: two files, as the page links them.
    std::filesystem::copy_file(std::string(KAVELU_SOURCE_DIR) + "/tests/exports/fixtures/dot.png", files / "dot.png");
    auto doc = open("page.md", fixture("page.md"));
    json input = export_input(doc, (files / "page.html").string());
    // The golden page depends on these inputs as well as on the document, so a change to them may
    // need a new page.html.
    input["notes"] = "Notes";
    input["alerts"] = { { "note", "Note" } };
    // Each part pairs a class with a piece of text; joined, the pieces read int x = 1; as in the
    // code they colour.
    input["highlight"] = json::array({ { { "parts", json::array({ json::array({ "tok-keyword", "int" }), json::array({ "", " x = 1;" }) }) } } });
    input["spacing"] = 2;
    input["headingRules"] = true;
    input["lang"] = "en";
    auto state = finished(convert(input));
    ASSERT_EQ(state["state"], "done") << state;
    // The pattern expects exactly six letters or digits after the prefix. If the random part grew
    // or shrank, the replaced text would no longer match the golden page.
    std::string page = read_file((files / "page.html").string());
    // The folder's random part is the one thing that differs from run to run.
    page = std::regex_replace(page, std::regex("page-resources-[A-Za-z0-9]{6}"), "page-resources-XXXXXX");
    EXPECT_EQ(page, fixture("page.html"));
    // KAVELU_WRITE_GOLDEN=1 writes the page as the new golden form, to be reviewed.
    if (std::getenv("KAVELU_WRITE_GOLDEN"))
        std::ofstream(std::string(KAVELU_SOURCE_DIR) + "/tests/exports/fixtures/page.html", std::ios::binary) << page;

    // Well formed for an HTML reader: every complaint is about an element it does not know.
    auto complaints = run_command("xmllint --html --noout " + (files / "page.html").string() + " 2>&1 | grep 'parser error' | grep -v 'Tag [a-z]* invalid'");
    // xmllint writes its complaints to the error stream, hence the redirection. The first grep
    // keeps parser errors and the second drops those about unknown element names, so an empty
    // result means nothing else was reported.
    EXPECT_EQ(complaints, "");
    // No fonts were passed, so the policy has no font-src; everything it does not name falls under
    // default-src 'none'.
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: file:; style-src 'unsafe-inline';\">"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(PageDirection, EachBlockTakesItsFirstLetterOrItsNeighbours)
{
    // A paragraph with a letter gets auto and the reader finds the direction. One with digits
    // alone cannot settle it, so it borrows from a neighbour: the date after Arabic and the 123
    // before Hebrew both become rtl. Next to English, or alone, it stays auto. A table gets its
    // own direction from its first letter while its cells keep auto, and a code block is ltr even
    // inside an Arabic quote.
    struct Case {
        const char* markdown;
        const char* expected;
    } cases[] = {
        { "English.\n", "<p dir=\"auto\">English.</p>\n" },
        { "عربي\n\n2024-01-01\n", "<p dir=\"auto\">عربي</p>\n<p dir=\"rtl\">2024-01-01</p>\n" },
        { "Text\n\n2024-01-01\n", "<p dir=\"auto\">Text</p>\n<p dir=\"auto\">2024-01-01</p>\n" },
        { "123\n\nעברית\n", "<p dir=\"rtl\">123</p>\n<p dir=\"auto\">עברית</p>\n" },
        { "123\n\nEnglish\n", "<p dir=\"auto\">123</p>\n<p dir=\"auto\">English</p>\n" },
        { "456\n", "<p dir=\"auto\">456</p>\n" },
        { "[عربي](x) then English\n", "<p dir=\"auto\"><a href=\"x\">عربي</a> then English</p>\n" },
        { "| א | b |\n|---|---|\n| 1 | 2 |\n",
          "<table dir=\"rtl\">\n<thead>\n<tr>\n<th dir=\"auto\">א</th>\n<th dir=\"auto\">b</th>\n</tr>\n</thead>\n"
          "<tbody>\n<tr>\n<td dir=\"auto\">1</td>\n<td dir=\"auto\">2</td>\n</tr>\n</tbody>\n</table>\n" },
        { "> [!NOTE]\n> عربي\n>\n> ```\n> code\n> ```\n",
          "<blockquote class=\"markdown-alert-note\">\n<p dir=\"auto\">عربي</p>\n<pre dir=\"ltr\"><code>code\n</code></pre>\n</blockquote>\n" },
        { "- a\n\n  b\n", "<ul>\n<li dir=\"auto\">\n<p dir=\"auto\">a</p>\n<p dir=\"auto\">b</p>\n</li>\n</ul>\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(body_of(c.markdown), c.expected) << c.markdown;
    // Digits, spaces and the dash have no strong direction and are passed over until the Hebrew
    // letter. U+00AA looks like a sign but is a letter with left-to-right direction.
    EXPECT_EQ(first_strong_direction("12 — \u05d0"), Direction::RightToLeft);
    EXPECT_EQ(first_strong_direction("\u00aa"), Direction::LeftToRight);
    EXPECT_EQ(first_strong_direction("12 !?"), Direction::None);
}

TEST(PageInputs, UnusableInputsAreReplacedNotReported)
{
    // Spaces around a colour are allowed. Hex colours need 3, 4, 6 or 8 digits, so the five-digit
    // one below fails. Named colours such as red are refused, and the two accepted keywords are
    // matched with their letter case.
    EXPECT_TRUE(is_css_color(" #000 "));
    for (auto colour : { "#000", "#0000", "#000000", "#00000000", "rgb(1, 2, 3)", "hsla(1 2% 3% / .5)", "transparent", "currentColor" })
        EXPECT_TRUE(is_css_color(colour)) << colour;
    for (auto other : { "red", "#00000", "linear-gradient(red, blue)", "color-mix(in srgb, red, blue)", "", "rgb(1,2,3", "rgb(a)", "Transparent" })
        EXPECT_FALSE(is_css_color(other)) << other;
    // The usable ink is kept, the gradient gives way to the default surface, and the unknown name
    // is dropped. ink-faint was not given, yet it appears with its default, so the page's rules
    // find a value for it.
    auto root = palette_root_css({ { "ink", "#000" }, { "surface", "linear-gradient(red, blue)" }, { "nonsense", "#fff" } });
    EXPECT_TRUE(root.starts_with(":root{--ink:#000;--ink-faint:#8a9280;--surface:#ffffff;")) << root;
    EXPECT_EQ(root.find("nonsense"), std::string::npos);

    ConversionModel empty;
    // Passing font CSS is what adds font-src to the policy. The quote and the angle bracket in the
    // language are escaped, so the value cannot end the attribute it stands in.
    auto with_fonts = render_html_document(empty, {}, 2, false, "@font-face{font-family:x;src:url(data:font/woff2;base64,AA==)}", "en\"<");
    EXPECT_NE(with_fonts.find("style-src 'unsafe-inline'; font-src data:;\">"), std::string::npos);
    EXPECT_TRUE(with_fonts.find("@font-face{font-family:x;src:url(data:font/woff2;base64,AA==)}</style>") != std::string::npos);
    EXPECT_TRUE(with_fonts.starts_with("<!doctype html><html lang=\"en&quot;&lt;\"><meta charset=\"utf-8\">"));
    EXPECT_NE(with_fonts.find("<article data-heading-rules=\"off\">"), std::string::npos);
    // Font CSS that contains a closing style tag would end the style element early, so it is left
    // out; the policy accordingly has no font-src. Heading rules are on here, and the article then
    // carries no attribute for them.
    auto closing = render_html_document(empty, {}, 2, true, "x{}</style><script>alert(1)</script>", "en");
    EXPECT_EQ(closing.find("<script"), std::string::npos);
    EXPECT_NE(closing.find("style-src 'unsafe-inline';\">"), std::string::npos);
    EXPECT_NE(closing.find("<article>"), std::string::npos);

    // Step 0 gives the tightest spacing of those tested. Steps 9 and 255 give the same values as
    // 2, so an unknown step falls back instead of failing.
    EXPECT_NE(export_page_css({}, 0, "").find(":root{--prose-leading:1.4;--prose-gap:0.5em;--prose-heading-scale:0.6;--prose-item-gap:0.2em;--prose-cell-leading:1.25;--prose-cell-pad:2pt;}"), std::string::npos);
    for (std::uint8_t step : { 2, 9, 255 })
        EXPECT_NE(export_page_css({}, step, "").find(":root{--prose-leading:1.6;--prose-gap:0.8em;--prose-heading-scale:1;--prose-item-gap:0.5em;--prose-cell-leading:1.35;--prose-cell-pad:3pt;}"), std::string::npos);
}

TEST(PageInputs, TheLanguageChoosesDigitsAndItsRules)
{
    ConversionModel empty;
    // The digits follow the whole tag and not just its first part: ar-EG gets Arabic digits while
    // plain ar gets no digits attribute. An unknown language is still written to the page.
    struct Case {
        const char* lang;
        const char* html_start;
    } cases[] = {
        { "en", "<html lang=\"en\">" },
        { "ar-EG", "<html lang=\"ar-EG\" data-digits=\"arab\">" },
        { "fa", "<html lang=\"fa\" data-digits=\"arabext\">" },
        { "ar", "<html lang=\"ar\">" },
        { "xx", "<html lang=\"xx\">" },
    };
    for (const auto& c : cases)
        EXPECT_NE(render_html_document(empty, {}, 2, true, "", c.lang).find(c.html_start), std::string::npos) << c.lang;
    // The language selections stand in every page, whatever its language.
    auto css = export_page_css({}, 2, "");
    // These rules select by the article's language, so the same stylesheet serves a page in any
    // language.
    EXPECT_NE(css.find("article:is(:lang(ja),:lang(ko),:lang(zh)) em{font-style:normal}.emph{position:relative}"), std::string::npos);
    EXPECT_NE(css.find("article:is(:lang(id),:lang(ms)){-webkit-hyphens:auto;hyphens:auto}"), std::string::npos);
}

TEST(PageBody, RenderingsFromTheFrontEndAreSanitised)
{
    std::vector<LocalizedMessage> warnings;
    auto model = *parse_conversion_model("$x$ and [link](javascript:alert(1)) and [fine](https://example.com)\n", warnings);
    // The rendering is matched to the formula by its source x and the flag false, for a formula
    // within a line. It brings its own handler, script and link, apart from the unsafe link in the
    // Markdown.
    substitute_math(model, { { "x", false, "<span class=\"katex\" onclick=\"alert(1)\">x<script>alert(2)</script><a href=\"javascript:alert(3)\">y</a></span>" } });
    // This pass handles links of the model. It runs before the body is written, since the text
    // made by add_direction_attributes is final.
    drop_unsafe_links(model);
    auto html = add_direction_attributes(model);
    EXPECT_EQ(html.find("onclick"), std::string::npos) << html;
    EXPECT_EQ(html.find("script"), std::string::npos) << html;
    // One search covers both sources: the Markdown link and the link inside the rendering. The two
    // checks after it show that the harmless class and the https link survive.
    EXPECT_EQ(html.find("javascript:"), std::string::npos) << html;
    EXPECT_NE(html.find("<span class=\"katex\">x"), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"https://example.com\""), std::string::npos) << html;

    // Markup inside a kept attribute's value is written escaped, so no reader of the page takes it for a tag.
    auto quoted = *parse_conversion_model("$y$\n", warnings);
    substitute_math(quoted, { { "y", false, "<span class=\"<script>alert(1)</script>\" title=\"a > b\">y</span>" } });
    html = add_direction_attributes(quoted);
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_NE(html.find("<span class=\"&lt;script&gt;alert(1)&lt;/script&gt;\" title=\"a &gt; b\">y</span>"), std::string::npos) << html;
}

TEST(PageBody, FootnotesShareOneSetOfIdsAndLinkBack)
{
    std::vector<LocalizedMessage> warnings;
    auto model = *parse_conversion_model("A[^n] and again[^n].\n\n[^n]: The note.\n", warnings);
    // Has to run before the direction pass, which then marks the new list item and its paragraph
    // as it does other blocks.
    render_footnotes(model, "Notes");
    auto html = add_direction_attributes(model);
    // Both references show 1 and lead to fn-1, but just the first carries the id fnref-1, because
    // an id may occur once in a page. The link back from the note therefore returns to the first
    // reference.
    EXPECT_NE(html.find("A<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup> and again<sup class=\"footnote-ref\"><a href=\"#fn-1\">1</a></sup>."), std::string::npos) << html;
    EXPECT_NE(html.find("<section class=\"footnotes\" aria-label=\"Notes\"><ol>\n<li dir=\"auto\" id=\"fn-1\"><p dir=\"auto\">The note. <a href=\"#fnref-1\" class=\"footnote-back\">\u21a9</a></p>\n</li>\n</ol></section>\n"), std::string::npos) << html;
}

}

TEST(PageBody, ALooseRunWithOnlyAPictureIsKept)
{
    // Three nodes stand side by side: a loose picture, a finished paragraph and a loose line
    // break. The paragraph splits the loose nodes into two runs.
    std::vector<ModelNode> nodes;
    auto image = ModelNode::make(TagKind::Image);
    image.tag->dest_url = "dot.png";
    nodes.push_back(std::move(image));
    nodes.push_back(ModelNode::make(TagKind::Paragraph, { ModelNode::text_leaf("p") }));
    nodes.push_back(ModelNode::leaf(EventKind::SoftBreak));
    auto wrapped = wrap_loose_inlines(std::move(nodes));
    // The picture has no text but counts as content, so its run is wrapped in a paragraph. The run
    // holding nothing but a line break is dropped, which leaves two nodes out of three.
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_TRUE(wrapped[0].is(TagKind::Paragraph));
    EXPECT_TRUE(wrapped[0].children.at(0).is(TagKind::Image));
    EXPECT_TRUE(wrapped[1].is(TagKind::Paragraph));
}

}

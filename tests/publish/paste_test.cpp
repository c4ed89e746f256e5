// The paste pass: code and formulas, the element transformers, the links block and
// fullwidth punctuation, each run on small fragments under the built-in presets.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/dom.h"
#include "publish/losses.h"
#include "publish/paste/code_elements.h"
#include "publish/paste/inline_elements.h"
#include "publish/paste/paste_pass.h"
#include "publish/support/publish_fixtures.h"

namespace kavelu::publish::paste {
namespace {

using publish::fixtures::preset_named;

// Feeds small HTML fragments to the paste transformers and compares the serialized result and the
// recorded losses with exact expectations. The two helper passes parse a fragment, hand its
// elements to one transformer and serialize what comes back, while the tests of the links block
// and of inline notes call the whole pass. A test takes a copy of a built-in preset and edits it
// between calls, so later expectations in a test depend on the settings made before them. Losses
// add up in the object the caller passes in, so a test that reuses one reads totals over several
// calls.
const std::string Nbsp = "\u00a0";

// Returns the count of the first entry of the kind, or 0 when there is none. An expectation of 0
// therefore does not tell a kind that was not recorded from one recorded with a count of 0.
std::uint64_t loss_count(const PublishLosses& losses, LossKind kind)
{
    for (const auto& loss : losses)
        if (loss.kind == kind)
            return loss.count;
    return 0;
}

// Runs the code and formula transformer alone, without the inline elements or the links block. The
// default context has no renderer set by the test, which is how the fallbacks from pictures to
// text are reached.
std::string code_pass(std::string_view html, const Preset& preset, PublishLosses& losses,
                      const PasteContext& context = {})
{
    auto nodes = rewrite_nodes_with(parse_html_fragment(html), [&](DomElement e) {
        return transform_code_elements(std::move(e), preset, losses, context);
    });
    return nodes_html(nodes);
}

// Builds a new state on each call, so link numbers start again at [1], whereas the losses belong
// to the caller and keep growing. A null notes pointer means the caller does not want the
// collected addresses.
std::string inline_pass(std::string_view html, const Preset& preset, PublishLosses& losses,
                        std::vector<std::string>* notes = nullptr, std::string_view lang = "en")
{
    PasteContext context;
    context.language = lang;
    // The fields are filled by position. The brackets are the pair with a leading space that the
    // whole pass also produces for en-US; the last two members start empty, so no footnote content
    // has been gathered here. Tests of inline notes must go through the whole pass for that
    // reason.
    InlinePassState state { preset, losses, context, { " (", ")" }, {}, {} };
    auto nodes = rewrite_nodes(parse_html_fragment(html), [&](DomElement e) {
        return transform_inline_elements(std::move(e), state);
    });
    // The addresses are collected while the nodes are rewritten, so they are copied out after the
    // rewrite has returned.
    if (notes)
        *notes = state.link_notes;
    return nodes_html(nodes);
}

// Draws every element as a picture of its text.
class TextPictures : public PictureRenderer {
public:
    // Puts what the transformer handed over into the attributes, so a comparison of the HTML also
    // checks the arguments: alt is the source text and data-block tells a block from an inline
    // drawing.
    std::optional<DomNode> draw(const DomElement&, std::string_view text, bool block) override
    {
        DomElement img;
        img.name = "img";
        // The counter is raised before it is written, so the first picture of a renderer is
        // kavelu-raster:1. The number restarts with a new TextPictures object.
        img.attributes.push_back({ "src", "kavelu-raster:" + std::to_string(++count) });
        img.attributes.push_back({ "alt", std::string(text) });
        img.attributes.push_back({ "data-block", block ? "1" : "0" });
        return DomNode(std::move(img));
    }
    int count = 0;
};

// The cases fix how whitespace survives. A leading tab becomes four no-break spaces, and two
// spaces inside a line become one no-break space and one plain space, so "x  = 1" keeps its width.
// Line ends at the end of the code and spaces at the end of its last line go, but a line of four
// spaces counts as indentation and stays. An empty line in the middle gives two breaks, and a
// carriage return is left in the text.
TEST(CodeLines, SpacesTabsAndLineEndsBecomeWhatAnEditorKeeps)
{
    struct Case {
        std::string code;
        std::string html;
    } cases[] = {
        { "\tx  = 1\n\n", Nbsp + Nbsp + Nbsp + Nbsp + "x" + Nbsp + " = 1" },
        { "a\n\nb", "a<br><br>b" },
        { "\n\n\n", "" },
        { "  lead\ntrail   ", Nbsp + Nbsp + "lead<br>trail" },
        { "    ", Nbsp + Nbsp + Nbsp + Nbsp },
        { "a\r\nb", "a\r<br>b" },
    };
    for (const auto& c : cases) {
        // The writer spells the no-break space as a reference.
        std::string expected;
        // The header has no step because the branches advance differently: past the whole byte
        // sequence of a no-break space, or by one byte. Stepping by one after a match would leave
        // the rest of that sequence in the expected text.
        for (std::size_t i = 0; i < c.html.size();) {
            if (c.html.compare(i, Nbsp.size(), Nbsp) == 0) {
                expected += "&nbsp;";
                i += Nbsp.size();
            } else {
                expected += c.html[i++];
            }
        }
        EXPECT_EQ(nodes_html(code_lines_with_breaks(c.code)), expected) << c.code;
    }
}

TEST(CodeElements, FormulasTakeTheFormTheDestinationKeeps)
{
    // A display formula with both a math element and its TeX source in the annotation. The inline
    // formula after it has no math element, so it shows what happens when there is no MathML to
    // lift out.
    const std::string display = "<span class=\"katex-display\"><span class=\"katex\"><math><semantics><mi>x</mi>"
                                "<annotation encoding=\"application/x-tex\">x^2</annotation></semantics></math></span></span>";
    const std::string inline_formula = "<span class=\"katex\"><span>drawn</span><annotation>y</annotation></span>";
    Preset preset = preset_named("word-mail");
    {
        // The math element is taken out of its spans and gains display="block". The inline formula
        // falls back to its bare source y, yet it is counted under the same kind, which makes the
        // total 2.
        preset.math = MathForm::Mathml;
        PublishLosses losses;
        EXPECT_EQ(code_pass(display + inline_formula, preset, losses),
                  "<math display=\"block\"><semantics><mi>x</mi><annotation encoding=\"application/x-tex\">x^2</annotation>"
                  "</semantics></math>y");
        EXPECT_EQ(loss_count(losses, LossKind::MathMathml), 2u);
    }
    {
        // With no renderer in the context, the SVG form falls back to TeX between dollar signs:
        // two on each side for the display formula, one for the inline one. The loss names the
        // form really written, so MathText is 2 and MathImage stays 0.
        preset.math = MathForm::Svg;
        PublishLosses losses;
        EXPECT_EQ(code_pass(display + inline_formula, preset, losses), "$$x^2$$$y$");
        EXPECT_EQ(loss_count(losses, LossKind::MathText), 2u);
        EXPECT_EQ(loss_count(losses, LossKind::MathImage), 0u);
    }
    {
        // With a renderer the same fallback is not taken. The renderer receives x^2 without dollar
        // signs and with the block flag set, and the loss becomes MathImage.
        preset.math = MathForm::Image;
        TextPictures pictures;
        PasteContext context;
        context.renderer = &pictures;
        PublishLosses losses;
        EXPECT_EQ(code_pass(display, preset, losses, context),
                  "<img src=\"kavelu-raster:1\" alt=\"x^2\" data-block=\"1\">");
        EXPECT_EQ(loss_count(losses, LossKind::MathImage), 1u);
    }
}

TEST(CodeElements, CodeBlocksAndInlineCodeFollowTheCodeSettings)
{
    Preset preset = preset_named("gdocs");
    const std::string html = "<p><code>x</code></p><pre style=\"white-space:pre-wrap;color:red\"><code>a\n  b\n</code></pre>";
    {
        // Inline code set to text loses its tag, while the code element inside the pre stays. The
        // WebkitBox wrap turns the existing pre-wrap into pre and appends overflow-x:auto, leaving
        // the colour between them untouched.
        preset.code = { CodeBlock::Styled, CodeInline::Text, CodeWrap::WebkitBox };
        PublishLosses losses;
        EXPECT_EQ(code_pass(html, preset, losses),
                  "<p>x</p><pre style=\"white-space:pre;color:red;overflow-x:auto\"><code>a\n  b\n</code></pre>");
        // One and not two: the code element inside the block is not inline code.
        EXPECT_EQ(loss_count(losses, LossKind::InlineCodeText), 1u);
    }
    {
        // The block becomes a paragraph with its own font settings, so the pre's style, red
        // included, is gone and the text colour comes from --ink in the palette. Line ends turn
        // into breaks as in the CodeLines test: the indent of b becomes two no-break spaces and
        // the last line end disappears.
        preset.code = { CodeBlock::Mono, CodeInline::Styled, CodeWrap::None };
        PasteContext context;
        context.palette = { { "--code-bg", "" }, { "--ink", "#111" } };
        PublishLosses losses;
        EXPECT_EQ(code_pass(html, preset, losses, context),
                  "<p><code>x</code></p><p style=\"font-family:Menlo,Consolas,monospace;font-size:10pt;line-height:1.5;"
                  "background:;color:#111;padding:8pt 10pt;margin:9.6pt 0\" dir=\"ltr\">a<br>&nbsp;&nbsp;b</p>");
        EXPECT_EQ(loss_count(losses, LossKind::CodeMono), 1u);
    }
    {
        // Without a renderer a block to be drawn is set in monospace.
        preset.code = { CodeBlock::Image, CodeInline::Text, CodeWrap::None };
        PublishLosses losses;
        std::string out = code_pass("<pre><code>x</code></pre>", preset, losses);
        // With no palette given, the built-in colours appear. Just this part of the style is
        // searched for, so the test does not depend on the rest of the paragraph's markup.
        EXPECT_NE(out.find("background:#f3f5f3;color:#202421"), std::string::npos) << out;
        EXPECT_EQ(loss_count(losses, LossKind::CodeMono), 1u);
        EXPECT_EQ(loss_count(losses, LossKind::CodeImage), 0u);
        EXPECT_EQ(loss_count(losses, LossKind::InlineCodeText), 0u) << "code inside a block stays";
    }
    {
        // A block of nothing but line ends still leaves one empty paragraph and still counts as
        // code turned into text.
        preset.code = { CodeBlock::Text, CodeInline::Styled, CodeWrap::None };
        PublishLosses losses;
        EXPECT_EQ(code_pass("<pre><code>\n\n</code></pre>", preset, losses), "<p></p>");
        EXPECT_EQ(loss_count(losses, LossKind::CodeText), 1u);
    }
}

TEST(InlineElements, FootnotesFollowTheFootnotesSetting)
{
    // The reference and the note point at each other, and the back link sits inside the note's
    // paragraph. Removing that link leaves "note " with its trailing space, which is why the space
    // shows up in the expectations below.
    const std::string article = "<p>a<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup></p>"
                                "<section class=\"footnotes\"><ol><li id=\"fn-1\"><p>note <a href=\"#fnref-1\" "
                                "class=\"footnote-back\">\u21a9</a></p></li></ol></section>";
    Preset preset = preset_named("gdocs");
    PublishLosses losses;
    // The section stays, but neither in-page link does: the reference keeps its number as plain
    // text, while the back link vanishes together with its arrow.
    EXPECT_EQ(inline_pass(article, preset, losses),
              "<p>a<sup class=\"footnote-ref\">1</sup></p><section class=\"footnotes\"><ol><li id=\"fn-1\"><p>note </p>"
              "</li></ol></section>");
    preset.footnotes = Footnotes::Drop;
    EXPECT_EQ(inline_pass(article, preset, losses), "<p>a</p>");
    // A reference and its note count as one dropped footnote. The losses are shared with the first
    // call, so the 1 also shows that keeping the notes recorded nothing under this kind.
    EXPECT_EQ(loss_count(losses, LossKind::FootnotesDropped), 1u);

    // Inline notes, through the whole pass: the content gathered first.
    preset.footnotes = Footnotes::Inline;
    // The language picks the brackets: fullwidth ones without a space for zh-Hant, and plain ones
    // after a space for en-US. The note moves to the place of its reference and the section
    // disappears.
    for (auto [lang, expected] : { std::pair { "zh-Hant", "<p>a\uff08note \uff09</p>" }, { "en-US", "<p>a (note )</p>" } }) {
        PasteContext context;
        context.language = lang;
        PublishLosses inline_losses;
        EXPECT_EQ(nodes_html(transform_for_paste(parse_html_fragment(article), preset, context, inline_losses)), expected);
        EXPECT_EQ(loss_count(inline_losses, LossKind::FootnotesInline), 1u);
    }
}

TEST(InlineElements, AlertsTasksRubyAndHeadings)
{
    Preset preset = preset_named("wechat");
    // The title carries a flex layout and an icon. Both alert forms remove the icon and the three
    // layout properties, keep the colour and add the weight; they differ in whether the blockquote
    // around them survives.
    const std::string alert = "<blockquote class=\"markdown-alert-note\"><p class=\"markdown-alert-title\" "
                              "style=\"display:flex;align-items:center;gap:.45em;color:blue\"><svg></svg>Note</p><p>Body</p></blockquote>";
    struct Case {
        Alerts alerts;
        std::string html;
        LossKind loss;
    } alert_cases[] = {
        { Alerts::Quote, "<blockquote class=\"markdown-alert-note\"><p class=\"markdown-alert-title\" "
                         "style=\"color:blue;font-weight:600\">Note</p><p>Body</p></blockquote>", LossKind::AlertsQuote },
        { Alerts::Text, "<p class=\"markdown-alert-title\" style=\"color:blue;font-weight:600\">Note</p><p>Body</p>",
          LossKind::AlertsText },
    };
    for (const auto& c : alert_cases) {
        preset.alerts = c.alerts;
        PublishLosses losses;
        EXPECT_EQ(inline_pass(alert, preset, losses), c.html);
        EXPECT_EQ(loss_count(losses, c.loss), 1u);
    }

    PublishLosses losses;
    // The box is replaced by a glyph, U+2611 when checked and U+2610 when not, followed by a
    // no-break space and the text's own space. The list marker is switched off on the li even when
    // the input sits in a paragraph inside it, and the item without a box is untouched, hence 2
    // below.
    EXPECT_EQ(inline_pass("<ul><li><input type=\"checkbox\" checked=\"\"> done</li><li><p><input type=\"checkbox\"> "
                          "loose</p></li><li>plain</li></ul>", preset, losses),
              "<ul><li style=\"list-style-type:none\">\u2611&nbsp; done</li><li style=\"list-style-type:none\"><p>"
              "\u2610&nbsp; loose</p></li><li>plain</li></ul>");
    EXPECT_EQ(loss_count(losses, LossKind::TasksGlyph), 2u);

    // The source has its own ASCII parentheses in rp elements. They are dropped and fullwidth ones
    // written instead, so the reading does not end up in two pairs.
    const std::string ruby = "<ruby>漢字<rp>(</rp><rt>かんじ</rt><rp>)</rp></ruby>";
    preset.ruby = Ruby::Parens;
    EXPECT_EQ(inline_pass(ruby, preset, losses), "漢字（かんじ）");
    preset.ruby = Ruby::Base;
    EXPECT_EQ(inline_pass(ruby, preset, losses), "漢字");

    // The wechat preset collapses headings deeper than level 3 to h3. The h4 loses its font size
    // and line height so that it does not stay smaller than a real h3, but keeps its colour.
    EXPECT_EQ(inline_pass("<h3>c</h3><h4 style=\"font-size:14pt;line-height:1.4;color:red\">d</h4>", preset, losses),
              "<h3>c</h3><h3 style=\"color:red\">d</h3>");
    // With no level to collapse to, a deeper heading becomes a paragraph whose content is wrapped
    // in strong, and the id moves along.
    preset.headings = { 3, std::nullopt };
    EXPECT_EQ(inline_pass("<h5 id=\"x\">e <em>f</em></h5>", preset, losses), "<p id=\"x\"><strong>e <em>f</em></strong></p>");
    // Sums this call and the one before it: the h4 and the h5 count, the h3 within the limit does
    // not.
    EXPECT_EQ(loss_count(losses, LossKind::HeadingsCollapsed), 2u);
}

TEST(InlineElements, TablesAsTextKeepARowPerParagraph)
{
    Preset preset = preset_named("gdocs");
    preset.tables = Tables::Image;
    PublishLosses losses;
    // Cells of a row are joined with a bar, header cells become strong, and the line end between
    // two cells leaves no trace. The empty table writes nothing but is counted, so the total is 2;
    // the loss is TablesText although the setting asks for a picture.
    EXPECT_EQ(inline_pass("<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td>\n<td><em>2</em></td></tr>"
                          "<tr><td>3</td><td>4</td></tr></tbody></table><table></table>", preset, losses),
              "<p><strong>A</strong> | <strong>B</strong></p><p>1 | <em>2</em></p><p>3 | 4</p>");
    EXPECT_EQ(loss_count(losses, LossKind::TablesText), 2u);
    EXPECT_EQ(loss_count(losses, LossKind::TablesImage), 0u);

    // The plain text form differs from the paragraphs above: a tab between cells, a line end
    // between rows, no mark on header cells, and whitespace inside a cell reduced to single
    // spaces.
    auto table = parse_html_fragment("<table><tr><td> a \n b </td><th>c</th></tr><tr><td>d</td></tr></table>");
    EXPECT_EQ(table_as_text(*table.front().element()), "a b\tc\nd");
}

TEST(InlineElements, LinksTakeNotesExactlyWhereTheLinkNoteRuleSaysSo)
{
    Preset preset = preset_named("wechat");
    preset.footnotes = Footnotes::Keep; // links numbered here, not at the end
    PublishLosses losses;
    std::vector<std::string> notes;
    // A repeated address reuses its number, so "again" is also [1] and the last link is [2]. A
    // link whose text is its own address, a mail address, a relative path, an in-page target and
    // an anchor without href are reduced to their text without a number. The host in
    // keep_link_hosts keeps its anchor.
    EXPECT_EQ(inline_pass("<p><a href=\"https://a.example/x\">one</a> <a href=\"https://a.example/x\">again</a> "
                          "<a href=\"https://b.example/\">https://b.example/</a> <a href=\"mailto:me@x.org\">mail</a> "
                          "<a href=\"notes.md\">rel</a> <a href=\"#top\">top</a> <a>bare</a> "
                          "<a href=\"https://mp.weixin.qq.com/s/1\">kept</a> <a href=\"https://c.example\">c</a></p>",
                          preset, losses, &notes),
              "<p>one<sup>[1]</sup> again<sup>[1]</sup> https://b.example/ mail rel top bare "
              "<a href=\"https://mp.weixin.qq.com/s/1\">kept</a> c<sup>[2]</sup></p>");
    EXPECT_EQ(notes, (std::vector<std::string> { "https://a.example/x", "https://c.example" }));
    // Counts links that took a note, not addresses: one, again and c make 3, while the list above
    // holds two.
    EXPECT_EQ(loss_count(losses, LossKind::LinksFootnotes), 3u);

    preset.links = Links::Text;
    EXPECT_EQ(inline_pass("<a href=\"https://a.example\">t</a><a href=\"#x\">u</a>", preset, losses), "tu");
    // Both anchors are unwrapped, but the in-page link is not counted as a loss.
    EXPECT_EQ(loss_count(losses, LossKind::LinksText), 1u);
}

TEST(PastePass, TheLinksBlockFollowsTheArticleOnlyWhenALinkTookANote)
{
    Preset preset = preset_named("wechat");
    preset.footnotes = Footnotes::Keep;
    PasteContext context;
    context.notes_title = "Links";
    PublishLosses losses;
    // The title is set, yet nothing is appended: the heading is written with the first note and
    // not by itself.
    EXPECT_EQ(nodes_html(transform_for_paste(parse_html_fragment("<p>no links</p>"), preset, context, losses)), "<p>no links</p>");

    context.palette = { { "--ink-faint", "#777" } };
    // Four links with three addresses: the last repeats the first, takes [1] again and adds no
    // line to the block. The palette was set just before, so --ink-faint colours the heading and
    // the lines.
    auto nodes = transform_for_paste(parse_html_fragment("<p><a href=\"https://a.example\">a</a> <a href=\"http://b.example\">b</a> "
                                                         "<a href=\"https://c.example\">c</a> <a href=\"https://a.example\">a</a></p>"),
                                     preset, context, losses);
    EXPECT_EQ(nodes_html(nodes),
              "<p>a<sup>[1]</sup> b<sup>[2]</sup> c<sup>[3]</sup> a<sup>[1]</sup></p>"
              "<p style=\"margin-top:24pt;font-weight:600;color:#777\">Links</p>"
              "<p style=\"margin:2pt 0;font-size:10pt;color:#777;overflow-wrap:anywhere\">[1] https://a.example</p>"
              "<p style=\"margin:2pt 0;font-size:10pt;color:#777;overflow-wrap:anywhere\">[2] http://b.example</p>"
              "<p style=\"margin:2pt 0;font-size:10pt;color:#777;overflow-wrap:anywhere\">[3] https://c.example</p>");

    // With notes gathered at the end already, the pass numbers nothing again.
    Preset endnotes = preset_named("wechat");
    PublishLosses none;
    EXPECT_EQ(nodes_html(write_notes_section(parse_html_fragment("<p><a href=\"https://a.example\">a</a></p>"), endnotes,
                                             context, none)),
              "<p><a href=\"https://a.example\">a</a></p>");
}

// A mark is widened when a CJK character stands right before it in the same text and after it
// comes the end, a space or a fullwidth mark. A Latin letter or another ASCII mark after it
// prevents this, and so does a tag before it, as with the bold mark. Text in code, pre and math is
// left alone.
TEST(PastePass, FullwidthPunctuationFollowsCjkTextOnly)
{
    struct Case {
        std::string html;
        std::string expected;
    } cases[] = {
        { "<p>中文!</p>", "<p>中文！</p>" },
        { "<p>中文!abc</p>", "<p>中文!abc</p>" },
        { "<p>中文! 好</p>", "<p>中文！ 好</p>" },
        { "<p>中文<b>!</b></p>", "<p>中文<b>!</b></p>" },
        { "<p>한국어?</p>", "<p>한국어？</p>" },
        { "<p>中文!,</p>", "<p>中文!,</p>" },
        { "<p>かな:（</p>", "<p>かな：（</p>" },
        { "<p>a!</p>", "<p>a!</p>" },
        { "<code>中文!</code><pre>中文!</pre><math><mi>中!</mi></math>", "<code>中文!</code><pre>中文!</pre><math><mi>中!</mi></math>" },
    };
    for (const auto& c : cases) {
        auto nodes = parse_html_fragment(c.html);
        // Changes the nodes in place and returns nothing, so the list has to be a named variable
        // that is serialized afterwards.
        normalize_fullwidth_punctuation(nodes);
        EXPECT_EQ(nodes_html(nodes), c.expected) << c.html;
    }
}

}
}

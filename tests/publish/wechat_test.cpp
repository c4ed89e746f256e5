// The WeChat layout: notes at the end, the looks, heading collapse, code white space,
// figures before and after their pictures are placed, and point lengths in pixels.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/images.h"
#include "publish/support/publish_fixtures.h"
#include "publish/wechat/looks.h"
#include "publish/wechat/notes.h"
#include "publish/wechat/sections.h"

namespace kavelu::publish::wechat {
namespace {

using publish::fixtures::preset_named;

// Runs the WeChat passes on small HTML fragments and mostly compares the written-back HTML as
// whole strings, so a changed tag, attribute or space fails a test. Passes that give something up
// record it in a loss list owned by the test, and the lookup here answers 0 for a kind that was
// not recorded. The figure test chains its stages: the HTML from the section pass is parsed again,
// each picture's fate is decided, and the placements are then applied to that same tree.
std::uint64_t wechat_loss(const PublishLosses& losses, LossKind kind)
{
    for (const auto& loss : losses)
        if (loss.kind == kind)
            return loss.count;
    return 0;
}

// The two titles are distinct words so that the output shows which one was chosen: "Links" as soon
// as an ordinary link is numbered, "Notes" when only footnotes are.
std::string notes_of(std::string_view html, const Preset& preset, bool cjk, PublishLosses& losses)
{
    NotesTitles titles { "Links", "Notes" };
    return nodes_html(wechat_notes(parse_html_fragment(html), preset, titles, cjk, losses));
}

// Two definitions, of which the tests cite only fn-1, so "Never cited." must not turn up in any
// result. The first also holds a link and a back arrow; the arrow is expected to vanish from the
// finished note.
const std::string Footnotes = "<section class=\"footnotes\"><ol><li id=\"fn-1\"><p>First <a href=\"https://n.example/\">site</a> "
                              "<a href=\"#fnref-1\" class=\"footnote-back\">\u21a9</a></p>\n</li>"
                              "<li id=\"fn-2\"><p>Never cited.</p></li></ol></section>";

TEST(WechatNotes, LinksAndFootnotesShareOneNumberingInOrderOfAppearance)
{
    PublishLosses losses;
    // Numbers go out at first appearance: a.example takes 1, fn-1 takes 2, b.example takes 3. The
    // second a.example and fn-1 reuse 1 and 2, and the reference without an href takes 4 with an
    // empty note. The b.example link has no text, so its note is the bare address.
    std::string html = notes_of("<p><a href=\"https://a.example/\">a</a> then<sup class=\"footnote-ref\"><a href=\"#fn-1\">1</a></sup> "
                                "<a href=\"https://b.example/\"></a> <a href=\"https://a.example/\">again</a>"
                                "<sup class=\"footnote-ref\"><a href=\"#fn-1\">1</a></sup> <sup class=\"footnote-ref\"><a>9</a></sup></p>"
                                + Footnotes,
                                preset_named("wechat"), false, losses);
    EXPECT_EQ(html,
              "<p><span class=\"wx-link\">a</span><sup class=\"wx-ref\">[1]</sup> then<sup class=\"wx-ref\">[2]</sup> "
              "<span class=\"wx-link\"></span><sup class=\"wx-ref\">[3]</sup> <span class=\"wx-link\">again</span>"
              "<sup class=\"wx-ref\">[1]</sup><sup class=\"wx-ref\">[2]</sup> <sup class=\"wx-ref\">[4]</sup></p>"
              "<section class=\"wx-notes\"><p class=\"wx-notes-title\">Links</p>"
              "<p class=\"wx-note\"><span class=\"wx-note-number\">[1]</span> a: https://a.example/</p>"
              "<p class=\"wx-note\"><span class=\"wx-note-number\">[2]</span> First site (https://n.example/)</p>"
              "<p class=\"wx-note\"><span class=\"wx-note-number\">[3]</span> https://b.example/</p>"
              "<p class=\"wx-note\"><span class=\"wx-note-number\">[4]</span> </p></section>");
    // The input has three footnote markers, but the repeated fn-1 is not counted again; notes 2
    // and 4 are the ones that came from footnotes.
    EXPECT_EQ(wechat_loss(losses, LossKind::FootnotesEndnotes), 2u);
}

TEST(WechatNotes, KeptLinksCjkSeparatorsAndTheFootnotesTitle)
{
    PublishLosses losses;
    // With `cjk` set, the address of a link inside a footnote goes in full-width parentheses and
    // takes no number of its own. The next case expects a full-width colon between link text and
    // address.
    EXPECT_EQ(notes_of("<p>注<sup class=\"footnote-ref\"><a href=\"#fn-1\">1</a></sup></p>" + Footnotes, preset_named("wechat"),
                       true, losses),
              "<p>注<sup class=\"wx-ref\">[1]</sup></p><section class=\"wx-notes\"><p class=\"wx-notes-title\">Notes</p>"
              "<p class=\"wx-note\"><span class=\"wx-note-number\">[1]</span> First site\uff08https://n.example/\uff09</p></section>");
    EXPECT_EQ(notes_of("<p><a href=\"https://a.example/\">文字</a></p>", preset_named("wechat"), true, losses),
              "<p><span class=\"wx-link\">文字</span><sup class=\"wx-ref\">[1]</sup></p><section class=\"wx-notes\">"
              "<p class=\"wx-notes-title\">Links</p><p class=\"wx-note\"><span class=\"wx-note-number\">[1]</span> "
              "文字\uff1ahttps://a.example/</p></section>");
    // Kept hosts stay links unless their text is the address; other schemes become text.
    EXPECT_EQ(notes_of("<p><a href=\"https://x.mp.weixin.qq.com/a\">k</a> <a href=\"https://b.example/\">https://b.example/</a> "
                       "<a href=\"mailto:a@b\">m</a> <a href=\"rel.md\">r</a></p>", preset_named("wechat"), false, losses),
              "<p><a href=\"https://x.mp.weixin.qq.com/a\">k</a> https://b.example/ m r</p>");
    // With links kept (zhihu) only the footnotes are numbered, links in them stay.
    EXPECT_EQ(notes_of("<p><a href=\"https://a.example/\">a</a><sup class=\"footnote-ref\"><a href=\"#fn-1\">1</a></sup></p>" + Footnotes,
                       preset_named("zhihu"), false, losses),
              "<p><a href=\"https://a.example/\">a</a><sup class=\"wx-ref\">[1]</sup></p><section class=\"wx-notes\">"
              "<p class=\"wx-notes-title\">Notes</p><p class=\"wx-note\"><span class=\"wx-note-number\">[1]</span> First "
              "<a href=\"https://n.example/\">site</a></p></section>");
    // Nothing was numbered, so no notes section is appended.
    EXPECT_EQ(notes_of("<p>plain</p>", preset_named("wechat"), false, losses), "<p>plain</p>");
}

TEST(WechatLooks, FiveLooksEachWithTheSharedRulesItsRootAndItsOwnRules)
{
    // The last shared rule. Finding it directly followed by `:root{` fixes the order: shared rules
    // first, then the look's own variables.
    std::string shared_end = "section[data-kavelu] .wx-note-number{color:var(--wx-accent-text)}";
    for (std::string name : { "simple", "ink", "teal", "orange", "night" }) {
        auto css = wechat_look(name);
        ASSERT_TRUE(css) << name;
        EXPECT_TRUE(css->starts_with("section[data-kavelu]{font-size:15px;line-height:1.75;")) << name;
        auto root = css->find(shared_end + ":root{");
        EXPECT_NE(root, std::string::npos) << name;
        // A style attribute can express neither a pseudo-element nor a media query, so rules using
        // them could not be inlined.
        EXPECT_EQ(css->find("::"), std::string::npos) << name;
        EXPECT_EQ(css->find("@media"), std::string::npos) << name;
        EXPECT_GT(css->size(), 6000u) << name;
    }
    EXPECT_NE(wechat_look("night")->find("--wx-page:#22262a;--wx-pad:20px 16px;"), std::string::npos);
    EXPECT_EQ(wechat_look("simple")->find("--wx-page:"), std::string::npos);
    EXPECT_TRUE(wechat_look("simple")->ends_with("--mark:#f3e8a4;}"));
    // Names match exactly, case included; an unknown one gives nullopt, not a default look.
    EXPECT_EQ(wechat_look("Simple"), std::nullopt);
    EXPECT_EQ(wechat_look("print"), std::nullopt);
}

TEST(WechatSections, HeadingsCollapseAndCodeKeepsItsWhiteSpace)
{
    Preset preset = preset_named("wechat");
    PublishLosses losses;
    auto collapsed = rewrite_nodes(parse_html_fragment("<h2>b</h2><h3>c</h3><h5 class=\"x\" id=\"i\">e</h5><h7>z</h7>"),
                                   [&](DomElement e) { return collapse_wechat_headings(std::move(e), preset, losses); });
    // Only the h5 changes: it becomes h3, its class "x" gives way to "wx-h5" and its id stays. The
    // h7 is no HTML heading and passes through, so one collapse is recorded.
    EXPECT_EQ(nodes_html(collapsed), "<h2>b</h2><h3>c</h3><h3 class=\"wx-h5\" id=\"i\">e</h3><h7>z</h7>");
    EXPECT_EQ(wechat_loss(losses, LossKind::HeadingsCollapsed), 1u);

    auto pre = parse_html_fragment("<pre><code>a   b  \n\tc\r\n\n</code></pre><pre><code>\n\n</code></pre>");
    visit_elements(pre, wrap_pre_whitespace);
    // Of the three spaces after "a", two become &nbsp; and the last stays plain. Spaces before a
    // line end are dropped, the line end becomes <br>, and the tab becomes four &nbsp;. Line ends
    // at the close of the code go, and a block of nothing else loses its code element too.
    EXPECT_EQ(nodes_html(pre), "<pre><code>a&nbsp;&nbsp; b<br>&nbsp;&nbsp;&nbsp;&nbsp;c</code></pre><pre></pre>");
}

TEST(WechatSections, PicturesAloneInTheirParagraphBecomeFiguresThenSettle)
{
    std::vector<CitedImage> images(4);
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i].index = i + 1;
        images[i].placeholder = "kavelu-image:" + std::to_string(i + 1);
    }
    images[0].alt = " A chart ";
    images[1].alt = "Screenshot.PNG";
    images[1].url = "https://example.org/s.png";
    images[2].alt = "png";
    Preset preset = preset_named("wechat");
    PublishLosses losses;
    // White space around a lone picture does not stop it becoming a figure, but a word beside it
    // does, as does a src that matches no placeholder. The second picture, the only one with a
    // url, gets no empty wx-step, and its file-name alt gives no caption.
    std::string html = wechat_sections("<p> <img src=\"kavelu-image:1\"> </p><p><img src=\"kavelu-image:2\"></p>"
                                       "<p>word <img src=\"kavelu-image:3\"></p><p><img src=\"other\"></p><p><img src=\"kavelu-image:4\"></p>",
                                       images, preset, {}, false, losses);
    EXPECT_EQ(html,
              "<section data-kavelu=\"\"><section class=\"wx-figure\"><img src=\"kavelu-image:1\"><p class=\"wx-caption\">A chart</p>"
              "<section class=\"wx-step\"></section></section><section class=\"wx-figure\"><img src=\"kavelu-image:2\"></section>"
              "<p>word <img src=\"kavelu-image:3\"></p><p><img src=\"other\"></p><section class=\"wx-figure\">"
              "<img src=\"kavelu-image:4\"><section class=\"wx-step\"></section></section></section>");
    // Without a dot, "png" is an ordinary caption. A file name is refused whatever the case of its
    // extension, and an ideographic space counts as blank.
    EXPECT_EQ(caption_from_alt("png"), "png");
    EXPECT_EQ(caption_from_alt("chart.JPEG"), std::nullopt);
    EXPECT_EQ(caption_from_alt(" \u3000 "), std::nullopt);

    // Steps: the first and third pictures; the second kept by address; the fourth missing.
    images[2].mime = images[0].mime = "image/png";
    images[0].data = images[2].data = "data:image/png;base64,iVBO";
    PublishLosses placing;
    auto [placed, published] = collect_publish_images(parse_html_fragment(html), images, ImageStrategy::Steps, preset, "[{n}]",
                                                      "#999", placing);
    auto settled = apply_image_placements(std::move(placed), published, "[{n}]", "#999");
    // Step numbers count the pictures pasted by hand, not their index: the third picture is [2]
    // because the second keeps its address. In a figure the marker fills the wx-step section and
    // the img goes; inside running text it is a coloured span. The fourth has neither data nor
    // url, so its whole figure disappears.
    EXPECT_EQ(nodes_html(settled),
              "<section data-kavelu=\"\"><section class=\"wx-figure\"><section class=\"wx-step\">[1]</section>"
              "<p class=\"wx-caption\">A chart</p></section><section class=\"wx-figure\"><img src=\"https://example.org/s.png\">"
              "</section><p>word <span style=\"color:#999\">[2]</span></p><p><img src=\"other\"></p></section>");
}

TEST(WechatSections, PointLengthsBecomePixels)
{
    // One point is 4/3 pixel, rounded to two decimals without trailing zeros: 10pt gives 13.33px,
    // 12pt gives 16px, 1.5pt gives 2px. In the second row only .5pt is a length; the others have a
    // letter, a hyphenated name or # before the number, or a letter after the unit, and must stay
    // untouched.
    struct Case {
        std::string style;
        std::string expected;
    } cases[] = {
        { "font-size:10pt;margin:12pt 0.5pt -3pt 1.5pt", "font-size:13.33px;margin:16px 0.67px -4px 2px" },
        { "x12pt;a-12pt;12pts;12ptx;#1pt;.5pt", "x12pt;a-12pt;12pts;12ptx;#1pt;0.67px" },
        { "padding:.75pt", "padding:1px" },
        { "10pt", "13.33px" },
        { "color:red", "color:red" },
    };
    for (const auto& c : cases) {
        DomElement element;
        element.name = "div";
        element.attributes.push_back({ "style", c.style });
        wechat_pt_to_px(element);
        // The same pass also renames div to section, even when the style holds no point length.
        EXPECT_EQ(element.name, "section");
        EXPECT_EQ(element.attributes[0].value, c.expected) << c.style;
    }
}

}
}

// The rules every publish render shares: the sanitiser under the built-in presets,
// the loss record and the link-note rule.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/dom.h"
#include "publish/dom_helpers.h"
#include "publish/losses.h"
#include "publish/preflight.h"
#include "publish/preset.h"
#include "publish/sanitize.h"

#include <nlohmann/json.hpp>

namespace kavelu::publish {
namespace {

const Preset& builtin(std::string_view id)
{
    for (const auto& preset : builtin_presets())
        if (preset.id == id)
            return preset;
    ADD_FAILURE() << "no preset " << id;
    return builtin_presets().front();
}

std::string sanitized(std::string_view html, const Preset& preset)
{
    return nodes_html(sanitize_for_preset(parse_html_fragment(html), preset));
}

TEST(Sanitize, EveryHtmlPresetRemovesScriptsHandlersScriptLinksAndPositions)
{
    const std::string article = "<p onclick=\"steal()\" onMouseOver=\"x()\">a<script>alert(1)</script>"
                                "<a href=\" JavaScript:alert(1)\">one</a> <a href=\"java&#9;script:alert(2)\">two</a> "
                                "<a href=\"VBScript:x\">three</a> <a href=\"data:text/html,<b>\">four</a> "
                                "<a href=\"https://example.org/\">five</a>"
                                "<span style=\"position:absolute;top:0;color:red;inset-inline-end:2px;inset-block-start:1px\">s</span>"
                                "<img src=\"data:text/html;base64,PGI+\" alt=\"bad\"><img src=\"data:image/png;base64,iVBO\" alt=\"ok\">"
                                "</p><iframe src=\"https://example.org\"></iframe><form><input></form>";
    int presets = 0;
    for (const auto& preset : builtin_presets()) {
        if (preset.output != PresetOutput::Html)
            continue;
        ++presets;
        SCOPED_TRACE(preset.id);
        auto nodes = sanitize_for_preset(parse_html_fragment(article), preset);
        std::vector<std::string> links, sources;
        visit_elements(nodes, [&](DomElement& e) {
            EXPECT_NE(e.name, "script");
            EXPECT_NE(e.name, "iframe");
            EXPECT_NE(e.name, "form");
            for (const auto& a : e.attributes) {
                EXPECT_FALSE(a.name.starts_with("on") || a.name.starts_with("On")) << a.name;
                EXPECT_EQ(a.value.find("position"), std::string::npos) << a.value;
            }
            if (e.name == "a")
                links.push_back(attribute_value(e, "href") ? *attribute_value(e, "href") : "");
            if (e.name == "img")
                sources.push_back(attribute_value(e, "src") ? *attribute_value(e, "src") : "");
        });
        EXPECT_EQ(links, (std::vector<std::string> { "", "", "", "", "https://example.org/" }));
        EXPECT_EQ(sources, (std::vector<std::string> { "", "data:image/png;base64,iVBO" }));
        EXPECT_EQ(text_content(nodes), "aone two three four fives");
        std::string html = nodes_html(nodes);
        // Where styles stay, only the declarations that place nothing do.
        if (html.find("style=") != std::string::npos)
            EXPECT_NE(html.find("style=\"color:red;inset-block-start:1px\""), std::string::npos) << html;
    }
    EXPECT_EQ(presets, 4);
}

TEST(Sanitize, FollowsEachPresetsListsAndStripFlags)
{
    Preset no_tags = builtin("gdocs");
    no_tags.allow_tags.clear();
    Preset styles = builtin("gdocs");
    styles.allow_tags.push_back("style");
    styles.allow_tags.push_back("iframe");
    styles.allow_attrs["a"].push_back("onclick");
    styles.allow_attrs["a"].push_back("id");
    Preset kept_styles = styles;
    kept_styles.strip.style_blocks = false;
    Preset mathml_unstyled = builtin("word-mail");
    mathml_unstyled.allow_attrs.erase("*");
    Preset no_images = builtin("gdocs");
    std::erase(no_images.allow_tags, "img");

    struct Case {
        const Preset& preset;
        std::string html;
        std::string sanitized;
    } cases[] = {
        { builtin("zhihu"), "<pre><code class=\"language-js\" id=\"c\">x</code></pre>", "<pre><code class=\"language-js\">x</code></pre>" },
        { builtin("wechat"), "<pre><code class=\"language-js\">x</code></pre>", "<pre><code>x</code></pre>" },
        { builtin("wechat"), "<div><p>a</p><p>b</p></div>", "<p>a</p><p>b</p>" },
        { builtin("gdocs"), "<section class=\"s\" dir=\"rtl\" title=\"t\"><p>a</p></section>", "<div dir=\"rtl\"><p>a</p></div>" },
        { builtin("wechat"), "<figure><img src=\"a.png\" alt=\"a\"><figcaption>c</figcaption></figure>", "<img src=\"a.png\" alt=\"a\">c" },
        { no_images, "<p>a<img src=\"a.png\">b</p>", "<p>ab</p>" },
        { styles, "<style>p{}</style><p>x</p>", "<p>x</p>" },
        { kept_styles, "<style>p{}</style><p>x</p>", "<style>p{}</style><p>x</p>" },
        { styles, "<iframe src=\"x\"></iframe><a onclick=\"x()\" id=\"i\" href=\"#n\">l</a>", "<a href=\"#n\">l</a>" },
        { builtin("gdocs"), "<a href=\"data:image/png;base64,AA\">p</a>", "<a>p</a>" },
        { builtin("gdocs"), "<p style=\"position:fixed\">x</p>", "<p>x</p>" },
        { builtin("gdocs"), "<p style=\"position:absolute;top:0;color:red\">x</p>", "<p style=\"color:red\">x</p>" },
        { no_tags, "<div><p>a<b>b</b></p><img src=\"x.png\"><ul><li>c</li></ul></div>", "abc" },
        { builtin("word-mail"), "<p><math display=\"block\" style=\"x:y\"><mrow><mi mathvariant=\"bold\">x</mi><mo>=</mo></mrow></math></p>",
          "<p><math display=\"block\" style=\"x:y\"><mrow><mi mathvariant=\"bold\">x</mi><mo>=</mo></mrow></math></p>" },
        { mathml_unstyled, "<math style=\"x:y\"><mi style=\"c:d\" href=\"javascript:x\" class=\"k\">x</mi></math>", "<math><mi>x</mi></math>" },
        // Inside a formula only MathML stays as such: a drawing in it meets the usual rules.
        { builtin("word-mail"), "<math><mtext><svg><a href=\"x\">s</a></svg><b>t</b></mtext></math>", "<math><mtext><b>t</b></mtext></math>" },
        { builtin("gdocs"), "<math><mi>x</mi></math>", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitized(c.html, c.preset), c.sanitized) << c.preset.id << ": " << c.html;

    EXPECT_FALSE(is_positioning_property("inset-inline"));
    EXPECT_TRUE(is_positioning_property("inset-block-start"));
    EXPECT_TRUE(is_positioning_property("margin-top"));
}

TEST(Losses, CountEveryLossAndKeepSixDistinctDetails)
{
    PublishLosses losses;
    for (int i = 0; i < 3; ++i)
        note_loss(losses, LossKind::CodeText);
    EXPECT_EQ(losses, (PublishLosses { { LossKind::CodeText, 3, std::nullopt } }));

    losses.clear();
    note_loss(losses, LossKind::ImagesMissing, "X");
    note_loss(losses, LossKind::ImagesMissing, "Y");
    note_loss(losses, LossKind::ImagesMissing, "X");
    EXPECT_EQ(losses, (PublishLosses { { LossKind::ImagesMissing, 3, "X, Y" } }));

    losses.clear();
    for (char c = 'a'; c < 'a' + 8; ++c)
        note_loss(losses, LossKind::ImagesSteps, std::string(1, c));
    EXPECT_EQ(losses, (PublishLosses { { LossKind::ImagesSteps, 8, "a, b, c, d, e, f" } }));

    losses.clear();
    note_loss(losses, LossKind::TablesText);
    note_loss(losses, LossKind::CodeText);
    note_loss(losses, LossKind::TablesText);
    EXPECT_EQ(losses, (PublishLosses { { LossKind::TablesText, 2, std::nullopt }, { LossKind::CodeText, 1, std::nullopt } }));

    losses.clear();
    note_loss(losses, LossKind::StyleDropped);
    note_loss(losses, LossKind::StyleDropped, "h1::after");
    EXPECT_EQ(losses[0].detail, "h1::after");

    losses.clear();
    note_loss(losses, LossKind::StyleDropped, "");
    EXPECT_EQ(losses[0].detail, "");
    note_loss(losses, LossKind::StyleDropped, "p");
    EXPECT_EQ(losses[0].detail, "p");

    // A detail holding ", " counts as its pieces, for the six and for repeats.
    losses.clear();
    note_loss(losses, LossKind::StyleDropped, "a, b, c, d, e");
    note_loss(losses, LossKind::StyleDropped, "c");
    note_loss(losses, LossKind::StyleDropped, "f");
    note_loss(losses, LossKind::StyleDropped, "g");
    EXPECT_EQ(losses[0].detail, "a, b, c, d, e, f");
    EXPECT_EQ(losses[0].count, 4u);

    EXPECT_EQ(write_publish_losses({}), nlohmann::json::array());
    EXPECT_EQ(write_publish_losses({ { LossKind::ImagesRemote, 2, std::nullopt }, { LossKind::StyleDropped, 1, "h1::after" } }),
              nlohmann::json::parse(R"([{"count":2,"detail":null,"kind":"imagesRemote"},{"count":1,"detail":"h1::after","kind":"styleDropped"}])"));
}

TEST(LinkNotes, HostsAndTheRule)
{
    struct HostCase {
        std::string url;
        std::optional<std::string> host;
    } hosts[] = {
        { "https://User:Pw@Example.COM:8443/a/b?q=1#f", "example.com" },
        { "http://example.org", "example.org" },
        { "http://example.org?x", "example.org" },
        { "http://", std::nullopt },
        { "https://user@/path", std::nullopt },
        { "https://a@b@c.example/", "c.example" },
        { "HTTPS://example.org/", std::nullopt },
        { "ftp://example.org/", std::nullopt },
        { "mailto:someone@example.org", std::nullopt },
        { "//example.org/x", std::nullopt },
    };
    for (const auto& c : hosts)
        EXPECT_EQ(url_host(c.url), c.host) << c.url;

    const std::vector<std::string> kept { "mp.weixin.qq.com", "Example.NET" };
    struct RuleCase {
        std::string href;
        std::string text;
        bool note;
    } rules[] = {
        { "https://mp.weixin.qq.com/s/abc", "an article", false },
        { "https://news.mp.weixin.qq.com/s", "a sub-domain", false },
        { "https://notmp.weixin.qq.com/s", "merely ends alike", true },
        { "https://weixin.qq.com/", "its parent", true },
        { "https://example.net/", "a kept host written in capitals", false },
        { "https://example.org/a", "other text", true },
        { "https://example.org/a", " \u3000https://example.org/a\n", false },
        { "https://example.org/a", "https://example.org/a/", true },
        { "mailto:a@example.org", "mail", false },
        { "../notes.md", "relative", false },
        { "#part", "anchor", false },
        { "HTTPS://example.org/", "capital scheme", false },
    };
    for (const auto& c : rules)
        EXPECT_EQ(link_needs_note(c.href, c.text, kept), c.note) << c.href << " / " << c.text;
    EXPECT_TRUE(link_needs_note("https://example.org/", "x", {}));
}

}
}

// A render for each destination: its choices, the publish requests through the request
// entry point, golden fragments and the fragments of real documents read by html5lib.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "support/documents.h"
#include "database/database.h"
#include "publish/recent.h"
#include "publish/render.h"
#include "publish/support/publish_fixtures.h"
#include "publish/support/publish_session.h"
#include "assets/png_reader.h"
#include "text/base64.h"

namespace kavelu::publish {
namespace {

using nlohmann::json;
using publish::fixtures::png_of;
using publish::fixtures::preset_named;

// Fills in just the two choices these tests vary and leaves every other option at its default. An
// empty optional stands for a request that made no such choice, which is not the same as one
// naming an unknown value.
records::PublishOptions request_with(std::optional<ImageStrategy> strategy, std::optional<std::string> theme)
{
    records::PublishOptions options;
    options.image_strategy = strategy;
    options.theme = std::move(theme);
    return options;
}

// The choice functions are called directly here, with no session or document, so a failure points
// at the choice itself and not at the request around it.
TEST(RenderChoices, StrategyLookLinksTitleAndFaintColour)
{
    Preset wechat = preset_named("wechat");
    // The destination has the last word on the strategy: wechat turns a requested Embed into Steps
    // but accepts KeepUrl as asked. With nothing requested, gdocs falls back to Embed.
    EXPECT_EQ(resolve_image_strategy(request_with(ImageStrategy::Embed, {}), wechat), ImageStrategy::Steps);
    EXPECT_EQ(resolve_image_strategy(request_with(ImageStrategy::KeepUrl, {}), wechat), ImageStrategy::KeepUrl);
    EXPECT_EQ(resolve_image_strategy(request_with({}, {}), preset_named("gdocs")), ImageStrategy::Embed);

    // For wechat a known theme is taken as asked, while a missing or unknown one falls back to
    // "simple" without an error. The gdocs preset has no look to choose, so even a valid "teal"
    // gives nullopt.
    EXPECT_EQ(choose_look_name(request_with({}, "teal"), wechat), "teal");
    EXPECT_EQ(choose_look_name(request_with({}, {}), wechat), "simple");
    EXPECT_EQ(choose_look_name(request_with({}, "nope"), wechat), "simple");
    EXPECT_EQ(choose_look_name(request_with({}, "teal"), preset_named("gdocs")), std::nullopt);
    // A palette set on the preset itself beats the request: "teal" is asked for and "ink" comes
    // back. The preset is copied into a local first, so the change stays within this test.
    Preset named = preset_named("gdocs");
    named.theme.palette = Palette::named("ink");
    EXPECT_EQ(choose_look_name(request_with({}, "teal"), named), "ink");

    records::PublishOptions blank;
    // A label made only of spaces counts as not given, so the default title is used instead of an
    // empty-looking heading.
    blank.labels.links = "   ";
    EXPECT_EQ(links_title(blank), "Links");
    blank.labels.links = "Liens";
    EXPECT_EQ(links_title(blank), "Liens");

    // The layout decides which variables are looked at. Sections prefers --wx-faint, then
    // --ink-faint, then the built-in colour; Plain passes over --wx-faint even when it is set, so
    // the same map gives "#456" for one and "#123" for the other.
    EXPECT_EQ(faint_colour({}, PresetLayout::Sections), "#8a9280");
    EXPECT_EQ(faint_colour({ { "--ink-faint", "#123" } }, PresetLayout::Sections), "#123");
    EXPECT_EQ(faint_colour({ { "--ink-faint", "#123" }, { "--wx-faint", "#456" } }, PresetLayout::Sections), "#456");
    EXPECT_EQ(faint_colour({ { "--ink-faint", "#123" }, { "--wx-faint", "#456" } }, PresetLayout::Plain), "#123");
}

TEST(RenderChoices, DroppedSelectorsAreReportedExceptWhereTheyCannotShow)
{
    // The list mixes three kinds: h2::after and h1::before, whose report depends on the two flags;
    // p:dir(rtl), whose report depends on the text; and h3::after and a:hover, which are reported
    // in each case below. The expected details keep this order.
    const std::vector<std::string> dropped { "h2::after", "h1::before", "h3::after", "p:dir(rtl)", "a:hover" };
    struct Case {
        bool heading_rules;
        bool look;
        std::string html;
        // The first two names are reported only when heading_rules is true and look is false, as
        // in the second row; turning look on in the third row silences them again. The
        // right-to-left selector shows up only in the last row, where the text is Hebrew.
        std::string details;
    } cases[] = {
        { false, false, "<p>Latin</p>", "h3::after, a:hover" },
        { true, false, "<p>Latin</p>", "h2::after, h1::before, h3::after, a:hover" },
        { true, true, "<p>Latin</p>", "h3::after, a:hover" },
        { false, false, "<p>שלום</p>", "h3::after, p:dir(rtl), a:hover" },
    };
    for (const auto& c : cases) {
        PublishLosses losses;
        note_dropped_selectors(dropped, c.heading_rules, c.look, c.html, losses);
        // However many selectors were dropped, they are joined into a single loss. The assertion
        // stops the test before losses[0] could be read from an empty list.
        ASSERT_EQ(losses.size(), 1u);
        EXPECT_EQ(losses[0].kind, LossKind::StyleDropped);
        EXPECT_EQ(losses[0].detail, c.details);
    }
}

// Adds direct access to the session's database, so a test can check what a copy stored as well as
// what it answered.
class PublishRender : public publish::fixtures::PublishSession {
protected:
    database::Database& store() { return *engine->database; }
};

TEST_F(PublishRender, EveryBuiltInDestinationAnswersPreviewAndCopy)
{
    // The picture is written beside the document, because the Markdown refers to it by a relative
    // path.
    write_file("pic.png", png_of(20, 10));
    // One document carries a heading, an outside link, a footnote and a local picture, so a single
    // pass over the presets touches each of these.
    std::string id = open_file(write_file("doc.md", "# Title\n\nText with [a link](https://example.org/) and a note[^1].\n\n"
                                                    "![pic](pic.png)\n\n[^1]: The note.\n"));
    for (const auto& preset : builtin_presets()) {
        SCOPED_TRACE(preset.id);
        auto preview = publish("publishPreview", id, preset.id);
        ASSERT_FALSE(preview.contains("error")) << preview;
        EXPECT_EQ(preview["preset"], preset.id);
        EXPECT_EQ(preview["title"], "Title");
        // No language is sent with this request, so the page is expected to carry an empty lang
        // attribute and not a guessed one.
        EXPECT_TRUE(preview["html"].get<std::string>().starts_with("<!doctype html><html lang=\"\"><head>"));
        auto copy = publish("publishCopy", id, preset.id);
        ASSERT_FALSE(copy.contains("error")) << copy;
        std::string html = copy["html"];
        // What a copy holds depends on the kind of output: only Html fills "html", and the other
        // kinds must leave it empty and not leave it out. In Markdown the note marker has its
        // brackets escaped, as \[1\], so it is read as plain text and not as a link.
        switch (preset.output) {
        case PresetOutput::Html:
            EXPECT_TRUE(html.starts_with("<meta charset=\"utf-8\">")) << html;
            EXPECT_NE(html.find("Text with"), std::string::npos);
            break;
        case PresetOutput::Markdown:
            EXPECT_EQ(html, "");
            EXPECT_NE(copy["text"].get<std::string>().find("\\[1\\]"), std::string::npos) << copy["text"];
            break;
        case PresetOutput::Image:
            EXPECT_EQ(html, "");
            EXPECT_EQ(copy["preflight"], json::array());
            EXPECT_EQ(copy["images"], json::array());
            break;
        case PresetOutput::Files:
            EXPECT_EQ(html, "");
            EXPECT_EQ(copy["losses"], json::array());
            EXPECT_TRUE(copy["text"].get<std::string>().starts_with("# Title"));
            break;
        }
    }
    // The same override as in resolve_image_strategy, now through the request entry point: "embed"
    // is asked for, "steps" is answered, and the picture is listed to be placed as a step of its
    // own.
    auto wechat = publish("publishCopy", id, "wechat", { { "imageStrategy", "embed" } });
    EXPECT_EQ(wechat["strategy"], "steps");
    EXPECT_EQ(wechat["images"][0]["placement"], "step");
}

TEST_F(PublishRender, ThePreviewPageRunsNothingAndTheMarkdownPreviewShowsMailHtml)
{
    std::string id = open_file(write_file("doc.md", "# T\n\n<script>alert(1)</script><img src=x onerror=alert(2)>\n\n"
                                                    "- item\n"));
    // The language holds a quote and an ampersand on purpose. Written unescaped, the quote would
    // end the lang attribute early; the page must hold a&quot;&amp;b instead.
    auto preview = publish("publishPreview", id, "gdocs", { { "lang", "a\"&b" } });
    std::string page = preview["html"];
    // The whole start of the page is compared because the order matters: a policy given in a meta
    // element does not cover content that comes before it, so it has to stand ahead of the styles
    // and the body.
    EXPECT_TRUE(page.starts_with("<!doctype html><html lang=\"a&quot;&amp;b\"><head><meta charset=\"utf-8\"><meta "
                                 "http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: https: "
                                 "http:; style-src 'unsafe-inline'\">")) << page;
    EXPECT_NE(page.find("width:816px;max-width:100%;margin:0 auto;padding:96px"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("onerror"), std::string::npos);

    // Copying for this destination gives Markdown, yet its preview must show the list as real list
    // items.
    auto notion = publish("publishPreview", id, "notion");
    EXPECT_NE(notion["html"].get<std::string>().find("<li"), std::string::npos) << notion["html"];
}

// The preview page in headless Chromium: neither a script nor an error handler runs
// in it, even one that reached the fragment; the same markup without the page's
// policy does run, so the probe sees it.
TEST_F(PublishRender, ThePreviewPagesPolicyRunsNoScriptInABrowser)
{
    // The shell prints nothing when the command is not found, so an empty answer means there is no
    // browser and the test is skipped, not failed.
    if (kavelu::testing::run_command("command -v chromium").empty())
        GTEST_SKIP() << "chromium missing";
    // Two independent ways to run code: a script element, and an image whose source cannot load.
    // Each marks the body with its own value, so a failing dump tells which one ran.
    const std::string probe = "<script>document.body.setAttribute('data-ran','script')</script>"
                              "<img src=\"x\" onerror=\"document.body.setAttribute('data-ran','handler')\">";
    // Chromium refuses to start as root with its sandbox on, which is the usual situation in a
    // container.
    std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    // Loads one page from disk and returns the DOM as it stands after scripts had their chance to
    // run. Each call gets a fresh profile folder, removed afterwards, so no state passes from one
    // page to the next, and the time limit keeps a stuck browser from hanging the tests.
    auto dom_of = [&](const std::string& page, const std::string& name) {
        std::string path = write_file(name, page);
        auto profile = kavelu::testing::make_temporary_folder("kavelu-chromium");
        std::string dom = kavelu::testing::run_command(
            "timeout 120 chromium --headless" + sandbox + " --disable-gpu --no-first-run --disable-background-networking"
            " --disable-component-update --disable-sync --user-data-dir=" + profile.string() + " --dump-dom file://" + path
            + " 2>/dev/null");
        std::filesystem::remove_all(profile);
        return dom;
    };
    std::string id = open_file(write_file("doc.md", "# T\n\n" + probe + "\n"));
    // Two pages are tried: one made from a document by the full request, and one where the raw
    // probe is handed straight to write_preview_page, so that only the page's policy stands in its
    // way.
    std::string rendered = publish("publishPreview", id, "wechat")["html"];
    std::string forced = write_preview_page(probe, "en", preset_named("gdocs"));
    std::string control = forced;
    // Cuts from the policy element up to the style element and leaves the rest alike. This relies
    // on both being present in that order: if the policy element were not found, erase would
    // throw.
    control.erase(control.find("<meta http-equiv"), control.find("<style>") - control.find("<meta http-equiv"));
    std::string control_dom = dom_of(control, "control.html");
    // The control must show the mark first, or its absence from the other pages would prove
    // nothing. The search includes the equals sign and double quote because the probe's own
    // source, with 'data-ran' in single quotes, also appears in the dump.
    ASSERT_NE(control_dom.find("data-ran=\""), std::string::npos) << "the probe does not see scripts run: " << control_dom;
    for (const auto& [name, page] : { std::pair { "rendered.html", rendered }, { "forced.html", forced } }) {
        std::string dom = dom_of(page, name);
        // An empty dump from a browser that failed would also lack the mark, so the page must be
        // seen to have loaded.
        EXPECT_NE(dom.find("<body"), std::string::npos) << name;
        EXPECT_EQ(dom.find("data-ran=\""), std::string::npos) << name << ": " << dom;
    }
}

TEST_F(PublishRender, CopyRemembersASavedDocumentAndRefusesALaggingRevision)
{
    std::string path = write_file("saved.md", "# Saved\n");
    std::string id = open_file(path);
    auto copy = publish("publishCopy", id, "zhihu", { { "theme", "ink" } });
    ASSERT_FALSE(copy.contains("error")) << copy;
    auto recent = publish_recent_for(store(), path);
    // Two levels are checked: that the lookup itself worked, and that it found an entry.
    ASSERT_TRUE(recent && *recent);
    EXPECT_EQ((*recent)->preset, "zhihu");
    EXPECT_EQ((*recent)->theme, "ink");
    // The request named no strategy, so what is remembered is the one that was settled on, not an
    // empty choice.
    EXPECT_EQ((*recent)->image_strategy, "embed");

    auto untitled = ask({ { "type", "openUntitled" }, { "text", "# Draft\n" } });
    std::string draft = untitled["id"];
    ASSERT_FALSE(publish("publishCopy", draft, "gdocs").contains("error"));
    // Without a path the lookup is not tied to one document. The draft was copied after the saved
    // file, so its "gdocs" would be expected here if it had been remembered.
    auto latest = publish_recent_for(store(), std::nullopt);
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ((*latest)->preset, "zhihu") << "an untitled document is never remembered";

    // Sent with ask so the revision can be set by hand. It is one ahead of what the engine holds,
    // so the copy is refused rather than made from older text.
    auto lagging = ask({ { "type", "publishCopy" }, { "id", id }, { "revision", revision_of(id) + 1 }, { "preset", "gdocs" } });
    EXPECT_EQ(lagging["error"], json({ { "code", "Revision" } })) << lagging;
    auto unknown = publish("publishPreview", id, "long-lost");
    EXPECT_EQ(unknown["error"]["code"], "Localized") << unknown;
}

// A diagram the window drew twice its size is made as wide as the destination takes,
// so its check says nothing of it; a picture of the writer's own stays as it is and is
// reported.
TEST_F(PublishRender, ADrawnDiagramFitsTheDestinationsPictureWidth)
{
    // 1144 pixels is wider than the 1080 expected below, so the drawing has to be scaled down; the
    // writer's own picture, at 1200, is too wide as well but must be left alone.
    std::string drawn = "data:image/png;base64," + text::base64_encode(png_of(1144, 300));
    write_file("own.png", png_of(1200, 10));
    std::string id = open_file(write_file("doc.md", "# Title\n\n```mermaid\ngraph LR; A-->B\n```\n\n![own](own.png)\n"));
    // The drawing is sent along with its source text, which equals the content of the fenced
    // block, including the final newline.
    auto copy = publish("publishCopy", id, "wechat",
                        { { "diagrams", json::array({ { { "source", "graph LR; A-->B\n" }, { "png", drawn } } }) } });
    ASSERT_FALSE(copy.contains("error")) << copy;
    std::vector<json> wide;
    for (const auto& check : copy["preflight"])
        if (check["kind"] == "imagePixels")
            wide.push_back(check);
    // Exactly one width check may remain, and its value of 1200 shows that it belongs to the
    // writer's picture and not to the diagram.
    ASSERT_EQ(wide.size(), 1u) << copy["preflight"];
    EXPECT_EQ(wide[0]["value"], 1200) << wide[0];
    // Pasted one by one: the drawing as the destination takes it.
    ASSERT_EQ(copy["images"].size(), 2u) << copy["images"];
    std::string src = copy["images"][0]["src"];
    ASSERT_TRUE(src.starts_with("data:image/png;base64,")) << src.substr(0, 40);
    // The prefix "data:image/png;base64," is 22 characters long, so the encoded picture starts at
    // index 22.
    auto picture = assets::decode_png_rgba(*text::base64_decode(src.substr(22)));
    ASSERT_TRUE(picture);
    // The proportions are kept: 300 * 1080 / 1144 is about 283.2, which gives a height of 283.
    EXPECT_EQ(picture->width, 1080u);
    EXPECT_EQ(picture->height, 283u);
}

// One small fixture per destination, its fragment (or Markdown) kept beside it.
TEST_F(PublishRender, GoldenFragmentsMatchTheirKeptForms)
{
    const std::filesystem::path golden = KAVELU_SOURCE_DIR "/tests/publish/golden";
    // With this variable set, each kept form is overwritten with the current result before the
    // comparison, so the test then passes and the changes have to be read in version control.
    bool update = std::getenv("KAVELU_UPDATE_GOLDEN") != nullptr;
    for (std::string preset : { "wechat", "zhihu", "gdocs", "word-mail", "notion" }) {
        SCOPED_TRACE(preset);
        std::string id = open_file(write_file(preset + ".md", read_file((golden / (preset + ".md")).string())));
        // The language differs by destination: zh-Hans for wechat and zhihu, ja for word-mail and
        // en for the rest. Both are part of the input that the kept forms were made from, so
        // changing a language or a label here changes the expected files too.
        auto copy = publish("publishCopy", id, preset, { { "lang", preset == "wechat" || preset == "zhihu" ? "zh-Hans" : preset == "word-mail" ? "ja" : "en" },
                                                         { "labels", { { "image", "[图{n}]" }, { "links", "" } } } });
        ASSERT_FALSE(copy.contains("error")) << copy;
        // HTML gets a final newline before it is compared, so the kept .html files end in one; the
        // Markdown text is compared just as it was answered.
        std::string actual = preset == "notion" ? copy["text"].get<std::string>() : copy["html"].get<std::string>() + "\n";
        auto expected = golden / (preset + (preset == "notion" ? ".txt" : ".html"));
        if (update)
            std::ofstream(expected, std::ios::binary) << actual;
        std::string written = write_file(preset + ".actual", actual);
        // diff prints nothing for equal files. Its error output is captured too, so a missing kept
        // file fails the test with a readable message.
        std::string diff = kavelu::testing::run_command("diff -u '" + expected.string() + "' '" + written + "' 2>&1");
        EXPECT_EQ(diff, "") << diff;
    }
}

// Raw HTML over several lines is published as the exports write it: a hidden comment
// stays out of every destination, an HTML table is one table in each HTML fragment
// (read by html5lib) and its cells stay in the Markdown ones.
TEST_F(PublishRender, AnHtmlBlockOverSeveralLinesIsPublishedWhole)
{
    // The comment and the table both run over several lines, and the table's rows are indented, so
    // treating the lines one by one would break them apart.
    std::string id = open_file(write_file("doc.md", "# Notes\n\n<!-- YAML\nadded: v10.0.0\nprivate note: do not publish\n-->\n\n"
                                                    "<table>\n  <tr>\n    <th>Constant</th>\n    <th>Description</th>\n  </tr>\n"
                                                    "  <tr>\n    <td><code>F_OK</code></td>\n    <td>Visible.</td>\n  </tr>\n</table>\n"));
    int checked = 0;
    for (const auto& preset : builtin_presets()) {
        if (preset.output != PresetOutput::Html && preset.output != PresetOutput::Markdown)
            continue;
        SCOPED_TRACE(preset.id);
        auto copy = publish("publishCopy", id, preset.id);
        ASSERT_FALSE(copy.contains("error")) << copy;
        std::string text = copy["text"];
        if (preset.output == PresetOutput::Html) {
            auto fragment = files / (preset.id + ".html");
            std::ofstream(fragment, std::ios::binary) << copy["html"].get<std::string>();
            auto output = kavelu::testing::run_command("/usr/bin/python3 '" KAVELU_SOURCE_DIR "/tests/publish/peers/fragment_check.py' --text '"
                                                       + fragment.string() + "' 2>&1");
            // Exceptions are turned off for the parse, so a Python error message gives a value
            // that is not an object and is printed by the next assertion.
            auto read = json::parse(output, nullptr, false);
            ASSERT_TRUE(read.is_object()) << output;
            // One inner list with all four cells means one table; a table cut into pieces would
            // give several lists.
            EXPECT_EQ(read["tables"], json::parse(R"([["Constant", "Description", "F_OK", "Visible."]])")) << read;
            // From here on the text is what html5lib read from the fragment, so the search for
            // hidden words below covers the HTML and not the plain-text form beside it.
            text = read["text"];
        } else {
            for (const char* cell : { "Constant", "Description", "F_OK", "Visible." })
                EXPECT_NE(text.find(cell), std::string::npos) << cell << ": " << text;
        }
        // The closing "-->" is searched for as well, since it would be left behind if only the
        // comment's first lines were removed.
        for (const char* hidden : { "added", "private note", "-->" })
            EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << ": " << text;
        ++checked;
    }
    // Guards against a loop that skips nearly every preset and so passes without checking
    // anything.
    EXPECT_GE(checked, 4);
}

// Packaged Markdown documentation, rendered for every HTML destination: html5lib reads
// each fragment and checks what survives, and the notes against the checks' count.
TEST_F(PublishRender, FragmentsOfRealDocumentsHoldOnlyWhatTheirDestinationsAllow)
{
    std::vector<std::filesystem::path> sources;
    for (const char* folder : { KAVELU_DOCUMENTS "/libbenchmark-dev/benchmark", KAVELU_DOCUMENTS "/git" }) {
        std::error_code error;
        // The error_code forms do not throw: a missing folder simply adds no files, and the count
        // below reports the lack.
        for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
             it.increment(error))
            if (it->path().extension() == ".md")
                sources.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the numbered fragment names the same from run
    // to run.
    std::sort(sources.begin(), sources.end());
    ASSERT_GE(sources.size(), 5u) << "the documentation of the packages the build installs is missing";
    auto listing_path = files / "fragments.json";
    json listing = json::array();
    int count = 0;
    for (const auto& source : sources) {
        std::string id = open_file(source.string());
        for (std::string preset : { "wechat", "zhihu", "gdocs", "word-mail" }) {
            auto copy = publish("publishCopy", id, preset);
            ASSERT_FALSE(copy.contains("error")) << source << " " << preset << " " << copy;
            // Stays zero when the preflight has no such check, so the script still has a number to
            // compare with the notes it finds.
            std::uint64_t notes = 0;
            for (const auto& check : copy["preflight"])
                if (check["kind"] == "externalLinksNotes")
                    notes = check["value"];
            auto fragment = files / (std::to_string(count++) + ".html");
            std::string html = copy["html"];
            const std::string charset = "<meta charset=\"utf-8\">";
            ASSERT_TRUE(html.starts_with(charset));
            // The charset element is the clipboard's wrapping and not part of the fragment, so it
            // is taken off before the tags are held against the allowed list.
            std::ofstream(fragment, std::ios::binary) << html.substr(charset.size());
            const Preset& rules = preset_named(preset);
            // Each entry carries its own preset's allowed tags and attributes, so the script needs
            // no copy of the rules and follows any change to a preset.
            listing.push_back({ { "source", source.string() }, { "fragment", fragment.string() }, { "preset", preset },
                                { "tags", rules.allow_tags }, { "attrs", rules.allow_attrs }, { "notes", notes },
                                { "numbered", preset == "wechat" } });
        }
    }
    // The stream is a temporary, closed at the end of this statement, so the listing is fully on
    // disk before the script opens it.
    std::ofstream(listing_path) << listing.dump();
    auto output = kavelu::testing::run_command("/usr/bin/python3 '" KAVELU_SOURCE_DIR "/tests/publish/peers/fragment_check.py' '"
                                               + listing_path.string() + "' 2>&1");
    // The total is part of the expected text: five documents for four destinations must give "20
    // fragments, 0 faults", so a script that stops early or reads fewer fails too.
    EXPECT_NE(output.find(std::to_string(count) + " fragments, 0 faults"), std::string::npos) << output;
}

}
}

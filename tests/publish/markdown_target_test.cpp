// The Markdown a Markdown destination receives: notes at the end, raised headings,
// callouts, links, picture marks, details blocks and fences, read back by cmark-gfm.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/documents.h"
#include "publish/markdown_target.h"
#include "publish/support/publish_fixtures.h"
#include "publish/support/publish_session.h"

namespace kavelu::publish {
namespace {

using publish::fixtures::png_of;
using publish::fixtures::preset_named;

// Gives the count of the first entry of that kind, and 0 when there is none, so a result of 0
// cannot tell an absent entry from one that counted nothing.
std::uint64_t markdown_loss(const PublishLosses& losses, LossKind kind)
{
    for (const auto& loss : losses)
        if (loss.kind == kind)
            return loss.count;
    return 0;
}

class PublishMarkdown : public publish::fixtures::PublishSession {
protected:
    // The preset is a local copy, so the callout form set here lasts for one call. Losses come
    // back through the caller's reference; the tests pass a fresh list for each render so that
    // exact counts can be compared.
    MarkdownTarget render(const std::string& markdown, PublishLosses& losses, records::PublishOptions options = {},
                          NotionCallouts callouts = NotionCallouts::Quote, ImageStrategy strategy = ImageStrategy::Steps)
    {
        auto document = document_of("doc.md", markdown);
        Preset preset = preset_named("notion");
        preset.notion_callouts = callouts;
        auto target = render_markdown_target(*engine, document, options, preset, strategy, "[{n}]", losses);
        // A failed render is recorded here with its error, but the test goes on with a default
        // target, so callers must check sizes before they index into it.
        EXPECT_TRUE(target) << (target ? "" : display_error(target.error()));
        return target ? *target : MarkdownTarget {};
    }

    std::string html_of_markdown(const std::string& markdown)
    {
        std::string path = write_file("reparse.md", markdown);
        // Without --unsafe cmark-gfm would leave out raw HTML, and the aside tags that the tests
        // look for would be gone.
        return kavelu::testing::run_command("/usr/bin/cmark-gfm --unsafe -e table '" + path + "'");
    }
};

TEST_F(PublishMarkdown, AnEmptyDocumentIsOneLineBreak)
{
    PublishLosses losses;
    auto target = render("", losses);
    EXPECT_EQ(target.text, "\n");
    EXPECT_TRUE(target.images.empty());
}

TEST_F(PublishMarkdown, FootnotesBecomeNumberedNotesAtTheEnd)
{
    // References run b, a while the definitions run a, b. Numbers follow the references, so Note B
    // is expected as 1.
    const std::string markdown = "First[^b] then[^a].\n\n[^a]: Note A.\n[^b]: Note B.\n";
    // A title of blanks only falls back to "Notes".
    for (auto [notes, title] : { std::pair { "Notes", "Notes" }, { "Fußnoten", "Fußnoten" }, { "   ", "Notes" } }) {
        PublishLosses losses;
        records::PublishOptions options;
        options.notes = notes;
        auto target = render(markdown, losses, options);
        EXPECT_EQ(target.text, "First\\[1\\] then\\[2\\].\n\n**" + std::string(title) + "**\n\n1. Note B.\n\n2. Note A.\n")
            << target.text;
        // Two notes with one reference each give 2.
        EXPECT_EQ(markdown_loss(losses, LossKind::FootnotesEndnotes), 2u);
    }
}

TEST_F(PublishMarkdown, HeadingsCalloutsAndLinksTakeTheDestinationsForms)
{
    PublishLosses losses;
    records::PublishOptions options;
    // Only "note" gets a title of its own; the tip below still shows the default "Tip".
    options.alerts = { { "note", "Hinweis" } };
    auto target = render("### Three\n\n#### Four\n\n> [!NOTE]\n> Words here.\n\n> [!TIP]\n> - item\n\n"
                         "[anchor](#three) and [web](https://example.org/) and <span>kept</span>\n",
                         losses, options);
    // The note opens with a paragraph, so its title joins it by a hard break; the tip opens with a
    // list, so its title stands as a paragraph before a blank quote line. The link within the
    // document keeps only its text.
    EXPECT_EQ(target.text, "### Three\n\n### Four\n\n> 💡 **Hinweis**\\\n> Words here.\n\n> ✅ **Tip**\n>\n> - item\n\n"
                           "anchor and [web](https://example.org/) and kept\n")
        << target.text;
    // Only "#### Four" counts, as "### Three" already has a level the destination keeps.
    EXPECT_EQ(markdown_loss(losses, LossKind::HeadingsCollapsed), 1u);
    EXPECT_EQ(markdown_loss(losses, LossKind::AlertsQuote), 2u);

    PublishLosses aside_losses;
    auto aside = render("> [!NOTE]\n> Words here.\n", aside_losses, options, NotionCallouts::Aside);
    std::string html = html_of_markdown(aside.text);
    // The paragraph tags show that the aside's content was still parsed as Markdown, which needs
    // blank lines between it and the aside tags.
    EXPECT_NE(html.find("<aside>\n<p>💡 <strong>Hinweis</strong><br />\nWords here.</p>\n</aside>"), std::string::npos)
        << aside.text << "\n" << html;
    EXPECT_EQ(html.find("<blockquote>"), std::string::npos) << html;
}

TEST_F(PublishMarkdown, StoredPicturesBecomeNumberedMarksAndWebOnesKeepTheirAddress)
{
    write_file("a.png", png_of(2, 2));
    write_file("b.png", png_of(3, 3));
    write_file("notes.txt", "not a picture");
    PublishLosses losses;
    // The file gone.png is never written and notes.txt exists but holds no picture, which covers
    // two ways for a local picture to be missing.
    auto target = render("![a](a.png)\n\n![w](https://example.org/w.png \"title\")\n\n![b](b.png) "
                         "![gone](gone.png) ![t](notes.txt) ![d](data:image/png;base64,iVBO) ![s](data:image/svg+xml;base64,PHN2Zz4=)\n",
                         losses);
    // Brackets are escaped so that no mark reads as a link; the last blank is a reference.
    EXPECT_EQ(target.text, "\\[1\\]\n\n![w](https://example.org/w.png)\n\n\\[2\\]   \\[3\\]&#32;\n") << target.text;
    // An assertion that stops the test, since the lines below index up to 6. Entries keep document
    // order, including pictures that leave no mark in the text.
    ASSERT_EQ(target.images.size(), 7u);
    EXPECT_EQ(target.images[0].step, 1u);
    EXPECT_EQ(target.images[1].placement, ImagePlacement::Url);
    // Only pictures with a mark take a step. The web picture takes none, so b.png, third in the
    // document, is step 2.
    EXPECT_EQ(target.images[1].step, std::nullopt);
    EXPECT_EQ(target.images[2].step, 2u);
    EXPECT_EQ(target.images[3].placement, ImagePlacement::Missing);
    EXPECT_EQ(target.images[4].placement, ImagePlacement::Missing);
    EXPECT_EQ(target.images[5].step, 3u);
    EXPECT_EQ(target.images[6].placement, ImagePlacement::Missing);
    EXPECT_EQ(target.pictures.size(), 7u);
    EXPECT_EQ(markdown_loss(losses, LossKind::ImagesRemote), 1u);
    // The three are gone.png, notes.txt and the SVG data address; the PNG data address took step
    // 3.
    ASSERT_EQ(markdown_loss(losses, LossKind::ImagesMissing), 3u);
}

TEST_F(PublishMarkdown, DetailsBlocksComeBackAsWrittenAndFencesOutgrowTheirCode)
{
    std::string details;
    // Twelve blocks reach two-digit numbers, so a mix-up between block 1 and blocks 10 or 11 would
    // show.
    for (int i = 0; i < 12; ++i)
        details += "<details><summary>S" + std::to_string(i) + "</summary>\n\n*Markdown* " + std::to_string(i)
                   + "\n\n</details>\n\n";
    PublishLosses losses;
    auto target = render("Intro\n\n" + details + "- item\n\n  <details>inner</details>\n\n```\na ```` b\n```\n", losses);
    for (int i = 0; i < 12; ++i) {
        std::string block = "<details><summary>S" + std::to_string(i) + "</summary>\n\n*Markdown* " + std::to_string(i)
                            + "\n\n</details>";
        EXPECT_NE(target.text.find(block), std::string::npos) << i << "\n" << target.text;
    }
    // A details block inside a list is no region: its markup goes, as all raw HTML does.
    EXPECT_EQ(target.text.find("<details>inner"), std::string::npos) << target.text;
    EXPECT_EQ(target.text.find("KAVELUDETAILS"), std::string::npos);
    // The code holds a run of four backticks, so the fence around it needs five.
    EXPECT_NE(target.text.find("`````\na ```` b\n`````"), std::string::npos) << target.text;
}

// The ASCII letters and digits of each heading, in order, of cmark-gfm's HTML (typography
// turns quotes and dashes into other characters, which are left out).
std::vector<std::string> headings_by_cmark(const std::string& html)
{
    // Levels are not kept, because the rendered Markdown may raise a deep heading and only the
    // text can be compared.
    std::vector<std::string> out;
    // A dot would not match a line break here, hence [\s\S]; the lazy repeat stops at the first
    // closing tag, so that two headings never merge.
    std::regex heading("<h[1-6][^>]*>([\\s\\S]*?)</h[1-6]>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), heading); it != std::sregex_iterator(); ++it) {
        std::string inner = (*it)[1].str(), letters;
        bool tag = false;
        for (char c : inner) {
            // Text between angle brackets is skipped, including the comment cmark-gfm puts in
            // place of raw HTML. "<h2>Run <code>x1</code></h2>" gives "Runx1".
            if (c == '<')
                tag = true;
            else if (c == '>')
                tag = false;
            else if (!tag && static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c)))
                letters += c;
        }
        // A heading with no ASCII letters or digits still adds an empty string, which keeps the
        // two lists aligned.
        out.push_back(letters);
    }
    return out;
}

TEST_F(PublishMarkdown, RealDocumentsKeepTheirHeadingsAndCarryNoRawHtml)
{
    std::vector<std::filesystem::path> sources;
    std::error_code error;
    // A folder that cannot be opened sets the error and yields no entries; the size assertion
    // below then stops the test instead of letting it pass on too few documents.
    for (auto it = std::filesystem::directory_iterator(KAVELU_DOCUMENTS "/libbenchmark-dev/benchmark", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        if (it->path().extension() == ".md")
            sources.push_back(it->path());
    sources.push_back(KAVELU_DOCUMENTS "/git/README.md");
    // Directory order is unspecified, so sorting keeps runs alike.
    std::sort(sources.begin(), sources.end());
    ASSERT_GE(sources.size(), 5u);
    for (const auto& source : sources) {
        SCOPED_TRACE(source.string());
        std::string markdown = read_file(source.string());
        PublishLosses losses;
        auto target = render(markdown, losses, {}, NotionCallouts::Aside);
        std::string ours = html_of_markdown(target.text);
        std::string theirs = kavelu::testing::run_command("/usr/bin/cmark-gfm -e table '" + source.string() + "'");
        EXPECT_EQ(headings_by_cmark(ours), headings_by_cmark(theirs));
        // Run without --unsafe, cmark-gfm replaces each piece of raw HTML with a "raw HTML
        // omitted" comment, which makes the pieces countable.
        std::string safe = kavelu::testing::run_command("/usr/bin/cmark-gfm -e table '" + write_file("safe.md", target.text) + "'");
        std::size_t raw = 0;
        for (auto at = safe.find("raw HTML omitted"); at != std::string::npos; at = safe.find("raw HTML omitted", at + 1))
            ++raw;
        std::size_t asides = 0;
        for (auto at = target.text.find("<aside>"); at != std::string::npos; at = target.text.find("<aside>", at + 1))
            ++asides;
        // The opening and closing tags of an aside are one piece each, so 3 asides must give 6. A
        // higher count means other raw HTML got through.
        EXPECT_EQ(raw, 2 * asides) << target.text.substr(0, 2000);
    }
}

TEST(MarkdownLines, OneBlankBeforeAQuoteGoesOutsideFencesOnly)
{
    // The same leading blank stands before a quote outside the fence, where it is dropped, and
    // before one inside, where it is code and must stay.
    MarkdownLineScanner scanner(" > quoted\n```\n > code\n```\n>\n");
    std::vector<std::pair<std::string, bool>> lines;
    while (auto line = scanner.scan_markdown_lines())
        lines.push_back({ line->text, line->quote });
    // Five line breaks give six lines: the empty text after the last break is returned as a line
    // too, before the scanner ends.
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, bool>> {
                         { "> quoted", true }, { "```", false }, { " > code", false }, { "```", false }, { ">", true }, { "", false } }));
}

}
}

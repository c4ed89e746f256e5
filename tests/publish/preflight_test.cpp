// The checks before publishing, at each limit and one over it.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "publish/article.h"
#include "publish/images.h"
#include "publish/preflight.h"
#include "publish/support/publish_fixtures.h"
#include "text/base64.h"

namespace kavelu::publish {
namespace {

using publish::fixtures::png_of;
using publish::fixtures::preset_named;

// Runs the checks made before publishing on small articles, mostly with a value exactly at a limit
// and again one past it. An article, a preset, a size, the pictures with their records and a flag
// go into one call, which returns a single list of checks. That list mixes kinds, so the tests
// filter it down to the kinds they are about and compare those in order. The limits come from the
// built-in presets, so changing a preset changes the numbers expected here.
std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    // Counts pieces and not bytes: 32 times a Chinese character is 32 characters but 96 bytes in
    // UTF-8. The limit tests depend on that difference.
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Keeps the order of the full list. The result can be empty, so callers assert its size before
// they index it.
std::vector<PublishCheck> checks_of(const std::vector<PublishCheck>& all, CheckKind kind)
{
    std::vector<PublishCheck> out;
    for (const auto& check : all)
        if (check.kind == kind)
            out.push_back(check);
    return out;
}

// The title is present unless a test passes another, which keeps the missing-title check out of
// tests about something else. A missing title and an empty one are different inputs.
Article article_of(std::string html, std::optional<std::string> title = "Title")
{
    Article article;
    article.html = std::move(html);
    article.title = std::move(title);
    return article;
}

// The same missing title is a warning for wechat and just information for gdocs. The limit counts
// characters: 33 Chinese characters are reported as 33, not as their 99 bytes. A title that is
// present but empty raises neither check.
TEST(Preflight, TitleAtTheLimitPassesAndOneOverWarns)
{
    Preset wechat = preset_named("wechat");
    struct Case {
        std::optional<std::string> title;
        const char* preset;
        std::vector<PublishCheck> expected;
    } cases[] = {
        { std::nullopt, "wechat", { { CheckKind::NoTitle, CheckLevel::Warning, 0 } } },
        { std::nullopt, "gdocs", { { CheckKind::NoTitle, CheckLevel::Info, 0 } } },
        { repeated("中", 32), "wechat", {} },
        { repeated("中", 33), "wechat", { { CheckKind::TitleLength, CheckLevel::Warning, 33, 32 } } },
        { std::string(), "wechat", {} },
    };
    for (const auto& c : cases) {
        auto all = run_preflight(article_of("", c.title), preset_named(c.preset), 0, {}, {}, false);
        std::vector<PublishCheck> title;
        // Other kinds may be raised for the same article, so the exact comparison is restricted to
        // the two title checks.
        for (const auto& check : all)
            if (check.kind == CheckKind::NoTitle || check.kind == CheckKind::TitleLength)
                title.push_back(check);
        EXPECT_EQ(title, c.expected) << c.preset << " " << c.title.value_or("(none)");
    }
}

TEST(Preflight, TheDigestIsTheFirstParagraphCutAtASentenceEnd)
{
    const std::string sixty = repeated("字", 60);
    // Lengths are in characters. With the limit of 120, 60 + 1 + 60 is one too many and is cut
    // after the full stop, at 61. In the fourth case the two spaces shrink to one, the cut at 119
    // falls right after that space, and the space is trimmed before the ellipsis. Paragraphs in
    // lists and quotes, headings, and a paragraph holding just a footnote reference are passed
    // over.
    struct Case {
        std::string html;
        std::optional<std::string> digest;
    } cases[] = {
        { "<p>" + repeated("a", 120) + "</p>", repeated("a", 120) },
        { "<p>" + sixty + "。" + sixty + "</p>", sixty + "。" },
        { "<p>" + repeated("b", 30) + ". " + repeated("c", 90) + "</p>", std::nullopt },
        { "<p>" + repeated("d", 118) + "  e" + repeated("f", 10) + "</p>", repeated("d", 118) + "\u2026" },
        { "<p><sup class=\"footnote-ref\"><a>1</a></sup></p><ul><li><p>in a list</p></li></ul><p>one\n\ttwo   three</p>",
          "one two three" },
        { "<h1>Only a heading</h1><blockquote><p>quoted</p></blockquote>", std::nullopt },
        { "", std::nullopt },
    };
    // A sentence end before a third of the length does not cut: 119 characters and "…".
    cases[2].digest = repeated("b", 30) + ". " + repeated("c", 87) + "\u2026";
    for (const auto& c : cases) {
        auto digest = plain_text_of_html(c.html, 120);
        EXPECT_EQ(digest, c.digest) << c.html;
    }
    // The same digest seen through the checks: value is its length, 6 for "Short.", limit comes
    // from the preset, and the text itself travels with the check.
    auto all = run_preflight(article_of("<p>Short.</p>"), preset_named("wechat"), 0, {}, {}, false);
    auto found = checks_of(all, CheckKind::Digest);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].value, 6u);
    EXPECT_EQ(found[0].limit, 120u);
    EXPECT_EQ(found[0].text, "Short.");
}

TEST(Preflight, PicturesAreSummedMeasuredAndTypedOnePictureAfterAnother)
{
    // Builds a picture and its record under one index. The byte count is given separately from the
    // data, so large sizes need no large data, and the data is a PNG of the wanted width whatever
    // type is declared.
    auto picture = [](std::uint64_t index, std::uint64_t bytes, ImagePlacement placement, std::optional<std::uint64_t> step,
                      std::string mime, std::uint32_t width) {
        CitedImage record;
        record.index = index;
        record.mime = mime;
        record.data = "data:" + mime + ";base64," + text::base64_encode(png_of(width, 1));
        PublishImage image { index, step, "p" + std::to_string(index), "", placement, mime, bytes };
        return std::pair { image, record };
    };
    // The pictures sit on both sides of the limits: widths 1080 and 1081, and sizes 1048576 and
    // above. The fourth is published by address and the fifth is missing, both 5000 wide, to show
    // that neither is measured.
    std::vector<std::pair<PublishImage, CitedImage>> given {
        picture(1, 500000, ImagePlacement::Step, 1, "image/png", 1080),
        picture(2, 1200000, ImagePlacement::Embedded, std::nullopt, "image/webp", 1081),
        picture(3, 2000000, ImagePlacement::Step, 2, "image/png", 1081),
        picture(4, 1048576, ImagePlacement::Url, std::nullopt, "image/webp", 5000),
        picture(5, 9000000, ImagePlacement::Missing, std::nullopt, "image/png", 5000),
    };
    std::vector<PublishImage> published;
    std::vector<CitedImage> records;
    for (auto& [image, record] : given) {
        published.push_back(image);
        records.push_back(record);
    }
    auto all = run_preflight(article_of(""), preset_named("wechat"), 0, published, records, false);
    std::vector<PublishCheck> pictures;
    // Relies on the order of the enumeration: the picture kinds must lie between Images and
    // ImageType. A picture kind placed outside that range would drop out of the comparison.
    for (const auto& check : all)
        if (check.kind >= CheckKind::Images && check.kind <= CheckKind::ImageType)
            pictures.push_back(check);
    // The number is 2 in these three checks for different reasons: picture 2 has no step and goes
    // by its index, while picture 3 goes by its step, which is 2.
    PublishCheck webp { CheckKind::ImageType, CheckLevel::Info, 0, std::nullopt, 2, "WebP" };
    PublishCheck wide2 { CheckKind::ImagePixels, CheckLevel::Warning, 1081, 1080, 2, std::nullopt };
    PublishCheck wide3 { CheckKind::ImagePixels, CheckLevel::Warning, 1081, 1080, 2, std::nullopt };
    // The missing picture is left out, so the first check has 4 pictures and 500000 + 1200000 +
    // 2000000 + 1048576 = 4748576 bytes, carried in the limit field. Two pictures exceed the size
    // limit; the one exactly at it passes. After the totals come the checks per picture, width
    // before type.
    EXPECT_EQ(pictures, (std::vector<PublishCheck> {
                            { CheckKind::Images, CheckLevel::Info, 4, 4748576 },
                            { CheckKind::ImageBytes, CheckLevel::Warning, 2, 1048576 },
                            wide2, webp, wide3 }));
    auto none = run_preflight(article_of(""), preset_named("gdocs"), 0, { published[4] }, { records[4] }, false);
    EXPECT_TRUE(checks_of(none, CheckKind::Images).empty());
}

TEST(Preflight, LinksAreCountedAsTheNotesWillNumberThem)
{
    const std::string html = "<p><a href=\"https://a.example/\">a</a> <a href=\"https://a.example/\">again</a> "
                             "<a href=\"https://mp.weixin.qq.com/s\">kept</a> <a href=\"https://x.mp.weixin.qq.com/\">sub</a> "
                             "<a href=\"https://b.example/\">https://b.example/</a> <a href=\"mailto:a@b\">m</a> "
                             "<a href=\"HTTPS://C.example/\">caps</a> <a href=\"http://d.example/\">d</a></p>"
                             "<section class=\"footnotes\"><ol><li><a href=\"https://e.example/\">e</a></li></ol></section>";
    auto wechat = run_preflight(article_of(html), preset_named("wechat"), 0, {}, {}, false);
    auto notes = checks_of(wechat, CheckKind::ExternalLinksNotes);
    ASSERT_EQ(notes.size(), 1u);
    // Two addresses take a note, a.example and d.example. The second link to a.example shares its
    // number, and a link whose text is its address takes none.
    EXPECT_EQ(notes[0].value, 2u);
    EXPECT_TRUE(checks_of(wechat, CheckKind::ExternalLinks).empty());

    auto gdocs = run_preflight(article_of(html), preset_named("gdocs"), 0, {}, {}, false);
    auto links = checks_of(gdocs, CheckKind::ExternalLinks);
    ASSERT_EQ(links.size(), 1u);
    // The same anchors give 7 here against 2 above, so this figure is not restricted to links that
    // would take a note.
    EXPECT_EQ(links[0].value, 7u);
    EXPECT_TRUE(checks_of(run_preflight(article_of("<p>x</p>"), preset_named("gdocs"), 0, {}, {}, false),
                          CheckKind::ExternalLinks).empty());
}

TEST(Preflight, TextLengthSizeAndTheAiDeclarationAtTheirLimits)
{
    Preset wechat = preset_named("wechat");
    // The ideographic space, plain space, no-break space, tab and line end between the two runs
    // are not counted, so this is exactly 20000 characters. One more makes 20001 and raises the
    // check.
    std::string at_limit = "<p>" + repeated("字", 10000) + "</p>\n<p>\u3000 \u00a0\t" + repeated("字", 10000) + "</p>";
    std::string over = at_limit + "<p>字</p>";
    EXPECT_TRUE(checks_of(run_preflight(article_of(at_limit), wechat, 0, {}, {}, false), CheckKind::TextLength).empty());
    auto length = checks_of(run_preflight(article_of(over), wechat, 0, {}, {}, false), CheckKind::TextLength);
    ASSERT_EQ(length.size(), 1u);
    EXPECT_EQ(length[0].value, 20001u);

    // The size is taken from the argument, as the article is empty. At the limit the check is
    // information without a limit; one byte over, it becomes a warning that names the limit.
    auto size_at = checks_of(run_preflight(article_of(""), wechat, 1000000, {}, {}, false), CheckKind::Size);
    EXPECT_EQ(size_at, (std::vector<PublishCheck> { { CheckKind::Size, CheckLevel::Info, 1000000 } }));
    auto size_over = checks_of(run_preflight(article_of(""), wechat, 1000001, {}, {}, false), CheckKind::Size);
    EXPECT_EQ(size_over, (std::vector<PublishCheck> { { CheckKind::Size, CheckLevel::Warning, 1000001, 1000000 } }));

    // The check needs both the flag in the last argument and a preset that asks for the
    // declaration: wechat without the flag and gdocs with it raise nothing.
    EXPECT_EQ(checks_of(run_preflight(article_of(""), wechat, 0, {}, {}, true), CheckKind::AiDeclaration).size(), 1u);
    EXPECT_TRUE(checks_of(run_preflight(article_of(""), wechat, 0, {}, {}, false), CheckKind::AiDeclaration).empty());
    EXPECT_TRUE(checks_of(run_preflight(article_of(""), preset_named("gdocs"), 0, {}, {}, true), CheckKind::AiDeclaration).empty());

    // A missing limit is written as null, but a missing number or text leaves its key out. Readers
    // of this format see both conventions.
    auto wire = write_preflight({ { CheckKind::Size, CheckLevel::Info, 3 },
                                  { CheckKind::ImageType, CheckLevel::Info, 0, std::nullopt, 2, "WebP" } });
    EXPECT_EQ(wire, nlohmann::json::parse(R"([{"kind":"size","level":"info","value":3,"limit":null},
        {"kind":"imageType","level":"info","value":0,"limit":null,"number":2,"text":"WebP"}])"));
}

}
}

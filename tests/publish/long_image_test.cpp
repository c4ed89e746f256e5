// Long images and drawn pictures over a capturer that paints every page row in a
// colour of its own: the page geometry of each ratio, the cuts, the footer strip, the
// cache, the page files beside existing ones, and the pictures that tables, code and
// formulas become. The real web engine draws the same pages in tests/platform.

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/png_reader.h"
#include "assets/png_writer.h"
#include "publish/long_image.h"
#include "publish/paste/paste_pass.h"
#include "publish/preset.h"
#include "publish/raster/raster.h"
#include "publish/support/publish_fixtures.h"
#include "publish/support/publish_session.h"
#include "text/base64.h"

namespace kavelu::publish {
namespace {

using nlohmann::json;

// Paints row r of a page (in device pixels from the page's top) as (r >> 8, r & 255,
// tag): every row tells where it came from. The layout is what `layout_of` says of the
// page; the footer strip is recognised by its rows.
class RowCapturer : public platform::PageCapturer {
public:
    // Replaced by tests to set the geometry. It receives the page markup, so one function can
    // answer differently for the article and for the footer strip. The default is a page of 100 by
    // 100 without blocks.
    std::function<platform::Layout(const std::string& html)> layout_of = [](const std::string&) {
        return platform::Layout { 100, 100, {} };
    };
    // The pages loaded, in order. Several captures of the same page in a row add one entry, so its
    // length tells how often something was drawn afresh.
    std::vector<std::string> loaded;
    // While this is set, a capture fails with this error before anything is noted in `loaded`.
    std::optional<Error> refuse;

    Result<platform::PageCapture> capture(const std::string& html, std::uint32_t width, float scale,
                                          const std::optional<platform::CaptureClip>& clip) override
    {
        if (refuse)
            return fail(*refuse);
        // Mimics an engine that keeps its page between captures: cutting several clips out of one
        // article is one load, and going back to an earlier page after another one is a new load.
        if (html != m_live) {
            loaded.push_back(html);
            m_live = html;
        }
        auto layout = layout_of(html);
        // At least one row, so that `page - 1` below cannot wrap around when a layout reports a
        // height of zero.
        std::uint32_t page = std::max<std::uint32_t>(layout.height, 1);
        std::uint32_t top = clip ? std::min(clip->y, page - 1) : 0;
        // The clip is held inside the page and never empty. On a page 320 high, a clip at 300 with
        // a height of 100 gives the 20 rows that are left, and a clip starting beyond the end
        // gives the last row.
        std::uint32_t height = clip ? std::max<std::uint32_t>(1, std::min(page - top, clip->height)) : page;
        std::uint32_t w = platform::device_pixels(float(width) * scale);
        std::uint32_t h = platform::device_pixels(float(height) * scale);
        // The clip's top is scaled as well, so rows are numbered from the top of the page and not
        // of the clip. A clip at 416 with scale 3 starts at row 1248, which is how a test can tell
        // where a cut was made.
        std::uint32_t first = platform::device_pixels(float(top) * scale);
        // The third colour channel tells the two kinds of page apart: 50 for the footer strip, 200
        // for everything else.
        unsigned char tag = html.find("class=\"row\"") != std::string::npos ? 50 : 200;
        std::string rgba(std::size_t(w) * h * 4, '\0');
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                char* p = rgba.data() + (std::size_t(y) * w + x) * 4;
                std::uint32_t row = first + y;
                // Row 1248 is 4 * 256 + 224 and is painted as (4, 224). Two bytes hold rows up to
                // 65535, after which the colours repeat.
                p[0] = char((row >> 8) & 255);
                p[1] = char(row & 255);
                p[2] = char(tag);
                p[3] = char(255);
            }
        platform::PageCapture capture;
        capture.png = *assets::encode_rgba_png(w, h, rgba, assets::RowFilter::Sub);
        capture.layout = layout;
        return capture;
    }
    // Forgets the current page, so the next capture counts as a load even when the markup is the
    // same.
    void release() override { m_live.clear(); }

private:
    // The markup of the page that is open now, empty before the first capture and after a release.
    std::string m_live;
};

// The article layout: `count` blocks of `tall` CSS pixels, 10 apart, the given
// levels at the given indexes.
platform::Layout blocks_layout(std::uint32_t count, std::uint32_t tall, std::map<std::size_t, std::uint8_t> levels = {})
{
    platform::Layout layout;
    layout.width = 300;
    std::uint32_t y = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The third value is the heading level, and 0 stands for a block that is not a heading.
        layout.blocks.push_back({ y, y + tall, levels.contains(i) ? levels[i] : std::uint8_t(0) });
        y += tall + 10;
    }
    // The height includes the gap after the last block. Three blocks of 100 start at 0, 110 and
    // 220 and end at 320, while the page is 330 high.
    layout.height = y;
    return layout;
}

// The bytes are stored as plain `char`, which may be signed. The casts keep values above 127, such
// as the tag 200, from turning negative in comparisons.
std::array<unsigned char, 4> pixel(const assets::RgbaPicture& picture, std::uint32_t x, std::uint32_t y)
{
    const char* p = picture.rgba.data() + (std::size_t(y) * picture.width + x) * 4;
    return { (unsigned char)p[0], (unsigned char)p[1], (unsigned char)p[2], (unsigned char)p[3] };
}

// Undoes the colouring of `RowCapturer` and gives the device row, counted modulo 65536.
std::uint32_t row_of(const std::array<unsigned char, 4>& p)
{
    return (std::uint32_t(p[0]) << 8) | p[1];
}

// Page numbers and the watermark keep their defaults, with which no footer is drawn. Tests that
// want one set those fields afterwards.
records::LongOptions long_options(records::LongImageRatio ratio, std::uint32_t width, std::uint8_t scale)
{
    records::LongOptions options;
    options.ratio = ratio;
    options.width = width;
    options.scale = scale;
    return options;
}

TEST(LongImageGeometry, EachRatioGivesItsPageSizeMarginAndSpace)
{
    using R = records::LongImageRatio;
    struct Case {
        R ratio;
        std::uint32_t width;
        std::uint8_t scale;
        std::uint32_t page_height;
        std::uint32_t margin_px;
        // The room for the article on one page in CSS pixels: the page height less two margins,
        // divided by the scale and rounded down. For the first case that is (1440 - 192) / 3 =
        // 416, for the second (1333 - 128) / 2 = 602.5, so 602.
        std::uint32_t space;
    } cases[] = {
        { R::ThreeByFour, 1080, 3, 1440, 96, 416 },
        { R::NineBySixteen, 750, 2, 1333, 64, 602 },
        { R::Cinema, 1080, 3, 460, 57, 115 },
        { R::Square, 1242, 3, 1242, 96, 350 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        RowCapturer capturer;
        // One block per CSS pixel row run, a single pixel apart: no block is ever split.
        capturer.layout_of = [](const std::string&) {
            // The layout names no blocks, so there is nothing to keep whole and the cuts fall
            // evenly, one full space apart.
            platform::Layout layout { 300, 3000, {} };
            return layout;
        };
        auto pages = cut_long_image_pages(capturer, "<article>page</article>", long_options(c.ratio, c.width, c.scale));
        ASSERT_TRUE(pages) << display_error(pages.error());
        // Division rounded up, so a remainder gets a page of its own: 3000 / 416 makes 8 pages,
        // and 3000 / 115 makes 27.
        std::uint32_t expected_pages = (3000 + c.space - 1) / c.space;
        ASSERT_EQ(pages->size(), expected_pages);
        for (std::size_t k = 0; k < pages->size(); ++k) {
            const auto& page = (*pages)[k];
            EXPECT_EQ(page.width, c.width);
            EXPECT_EQ(page.height, c.page_height);
            // The picture is decoded as well, so the size is proved for the PNG itself and not
            // just for the fields beside it. In the first case the third page must begin at row 2
            // * 416 * 3 = 2496.
            auto picture = assets::decode_png_rgba(page.png);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->height, c.page_height);
            // The page's first article row sits under the margin and is the range's top.
            EXPECT_EQ(row_of(pixel(*picture, 5, c.margin_px)), std::uint32_t(k * c.space * c.scale) % 65536);
            // Above it, the page's background: the article's first pixel.
            EXPECT_EQ(pixel(*picture, 5, c.margin_px - 1), (std::array<unsigned char, 4> { 0, 0, 200, 255 }));
        }
        // No footer was asked for, so only the article was captured.
        EXPECT_EQ(capturer.loaded.size(), 1u);
    }
}

TEST(LongImageGeometry, TheWholeArticleIsOnePageTwoMarginsTaller)
{
    RowCapturer capturer;
    // The layout reports a height of 330, ten more than the end of its last block. The page height
    // checked below tells which of the two was used.
    capturer.layout_of = [](const std::string&) { return blocks_layout(3, 100); };
    auto options = long_options(records::LongImageRatio::Whole, 1080, 3);
    options.page_numbers = true;
    auto pages = cut_long_image_pages(capturer, "<article>x</article>", options);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1u);
    // The content ends at the last block's bottom: 320 CSS pixels.
    EXPECT_EQ((*pages)[0].height, 320u * 3 + 192);
    // One page shows no number, and there is no watermark: no footer is drawn.
    EXPECT_EQ(capturer.loaded.size(), 1u);
}

TEST(LongImageRanges, CutsAboveSplitBlocksKeepingHeadingsWithThem)
{
    using B = platform::Block;
    using Range = PageRange;
    // All numbers are CSS pixels from the top of the article. In the first case a full page would
    // end at 100, inside the block from 90 to 150, so the cut moves up to 90 and that block opens
    // the next page.
    struct Case {
        const char* name;
        // Each block has a top, a bottom and a heading level, and optionally its text lines as
        // pairs of top and bottom. Lines allow a cut inside the block: with a line from 80 to 110
        // and a limit of 100, the page ends at 80. The next limit is then 180, where a line just
        // begins, so nothing has to move.
        std::vector<B> blocks;
        std::uint32_t content;
        // The most a page can hold. With 0 each page still advances by one pixel, otherwise the
        // cutting would not come to an end.
        std::uint32_t space;
        // With heading breaks, a page also ends early above an h2 that lies in its lower half. On
        // a page from 0 to 100 an h2 at 30 is passed over and one at 50 ends the page. The next
        // page starts at 50, where the h2 at 95 is just 45 down and stays.
        records::LongImageBreaks breaks;
        std::vector<Range> ranges;
    } cases[] = {
        { "a paragraph that straddles the cut starts the next page",
          { { 0, 80, 0 }, { 90, 150, 0 } }, 150, 100, records::LongImageBreaks::Auto, { { 0, 90 }, { 90, 150 } } },
        { "the heading before it goes along",
          { { 0, 60, 0 }, { 70, 85, 2 }, { 90, 150, 0 } }, 150, 100, records::LongImageBreaks::Auto,
          { { 0, 70 }, { 70, 150 } } },
        { "a run of headings goes along together",
          { { 0, 60, 0 }, { 62, 70, 1 }, { 72, 85, 2 }, { 90, 150, 0 } }, 150, 100, records::LongImageBreaks::Auto,
          { { 0, 62 }, { 62, 150 } } },
        { "a heading over a list taller than a page keeps the list's first lines",
          { { 0, 10, 2 }, { 20, 250, 0, { 20, 40, 50, 70, 80, 110, 120, 140, 150, 170, 180, 200, 210, 240 } } }, 250, 100,
          records::LongImageBreaks::Auto, { { 0, 80 }, { 80, 180 }, { 180, 250 } } },
        { "a heading over a paragraph that fits a page of its own keeps its first lines",
          { { 0, 10, 2 }, { 20, 110, 0, { 20, 40, 50, 70, 80, 110 } } }, 110, 100, records::LongImageBreaks::Auto,
          { { 0, 80 }, { 80, 110 } } },
        { "a heading over a picture that fits a page of its own stays alone",
          { { 0, 10, 2 }, { 20, 110, 0 } }, 110, 100, records::LongImageBreaks::Auto, { { 0, 20 }, { 20, 110 } } },
        { "a block taller than a page is cut through",
          { { 0, 250, 0 } }, 250, 100, records::LongImageBreaks::Auto, { { 0, 100 }, { 100, 200 }, { 200, 250 } } },
        { "above the line the cut would split",
          { { 0, 250, 0, { 0, 25, 30, 55, 60, 85, 90, 115, 120, 145, 150, 175, 180, 205, 210, 235 } } }, 250, 100,
          records::LongImageBreaks::Auto, { { 0, 90 }, { 90, 180 }, { 180, 250 } } },
        { "through a line taller than a page",
          { { 0, 250, 0, { 0, 10, 20, 240 } } }, 250, 100, records::LongImageBreaks::Auto,
          { { 0, 20 }, { 20, 120 }, { 120, 220 }, { 220, 250 } } },
        { "headings breaks end a page above an h2 in its lower half",
          { { 0, 20, 0 }, { 55, 65, 2 }, { 70, 80, 0 } }, 80, 100, records::LongImageBreaks::Headings,
          { { 0, 55 }, { 55, 80 } } },
        { "but not above an h3",
          { { 0, 20, 0 }, { 55, 65, 3 }, { 70, 80, 0 } }, 80, 100, records::LongImageBreaks::Headings, { { 0, 80 } } },
        { "short sections share a page: an h2 in its upper half goes on with it",
          { { 0, 20, 0 }, { 30, 40, 2 }, { 45, 48, 0 }, { 50, 60, 2 }, { 70, 90, 0 }, { 95, 100, 2 }, { 110, 120, 0 } },
          120, 100, records::LongImageBreaks::Headings, { { 0, 50 }, { 50, 120 } } },
        { "no blocks: even cuts", {}, 250, 100, records::LongImageBreaks::Auto, { { 0, 100 }, { 100, 200 }, { 200, 250 } } },
        { "no space still moves on", {}, 3, 0, records::LongImageBreaks::Auto, { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ranges = long_image_page_ranges(c.blocks, c.content, c.space, c.breaks);
        EXPECT_EQ(ranges, c.ranges);
        // Neighbouring ranges must touch: a gap would lose rows of the article and an overlap
        // would show them twice.
        for (std::size_t i = 1; i < ranges.size(); ++i)
            EXPECT_EQ(ranges[i].top, ranges[i - 1].bottom);
    }
}

TEST(LongImageFooter, NumbersAndWatermarkAreDrawnOnceForAllPages)
{
    RowCapturer capturer;
    // The footer strip is a page of its own with one row per article page, each 32 CSS pixels
    // high, so three pages need a strip of 96. Its width of 360 is 1080 / 3.
    capturer.layout_of = [](const std::string& html) {
        if (html.find("class=\"row\"") != std::string::npos)
            return platform::Layout { 360, 3 * 32, {} };
        // The blocks start at 0, 410 and 820 and a page holds 416. Each following block would be
        // split after a few pixels, so it moves to the next page, which makes three pages.
        return blocks_layout(3, 400);
    };
    auto options = long_options(records::LongImageRatio::ThreeByFour, 1080, 3);
    options.page_numbers = true;
    options.watermark = "<b>Me</b>";
    auto pages = cut_long_image_pages(capturer, "<article>x</article>", options);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 3u);
    // The article comes first, because the number of pages has to be known before a row such as "1
    // / 3" can be written. The strip is loaded once and cut per page.
    ASSERT_EQ(capturer.loaded.size(), 2u);
    const auto& footer = capturer.loaded[1];
    for (const char* row : { "<span>1 / 3</span>", "<span>2 / 3</span>", "<span>3 / 3</span>" })
        EXPECT_NE(footer.find(row), std::string::npos) << footer;
    // The watermark is text from the user, so its markup characters must arrive escaped.
    EXPECT_NE(footer.find("<span class=\"mark\">&lt;b&gt;Me&lt;/b&gt;</span>"), std::string::npos) << footer;
    // The colour is the article's first pixel: row 0 with the tag 200. The strip takes it so that
    // it blends into the page around it.
    EXPECT_NE(footer.find("background:rgb(0,0,200)"), std::string::npos) << footer;
    EXPECT_NE(footer.find("height:32px"), std::string::npos);
    // Page k's bottom band is the strip's k-th row.
    for (std::uint32_t k = 0; k < 3; ++k) {
        auto picture = assets::decode_png_rgba((*pages)[k].png);
        ASSERT_TRUE(picture);
        // The footer takes the lowest 32 * 3 = 96 device rows. Its first row must carry the
        // strip's tag and number k * 96, so the third page shows strip row 192.
        auto band = pixel(*picture, 3, picture->height - 96);
        EXPECT_EQ(band[2], 50);
        EXPECT_EQ(row_of(band), k * 96);
    }
}

TEST(LongImageFooter, ACaptureFailureIsTheResult)
{
    RowCapturer capturer;
    // The error has to come back unchanged, with no pages beside it, so the caller can show the
    // real reason.
    capturer.refuse = platform::png_too_tall_error();
    auto pages = cut_long_image_pages(capturer, "x", long_options(records::LongImageRatio::ThreeByFour, 1080, 3));
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error(), platform::png_too_tall_error());
}

TEST(LongImagePage, HoldsThePolicyTheStylesAndTheArticle)
{
    // The language holds a quote and the formula styles hold a closing tag. The quote is escaped
    // inside its attribute, and the formula styles are left out as a whole, since a part of them
    // could still end the style element early.
    Article article;
    article.lang = "en\"x";
    article.css = "p{color:red}";
    // The page's own rules stand in a second style element after the article's sheet, so they win
    // over rules of equal weight there. The policy allows pictures and fonts from data URLs alone,
    // which is why pictures must be embedded before the page is drawn.
    EXPECT_EQ(long_image_page_html(article, "<p>a</p>", "</style><script>"),
              "<!doctype html><html lang=\"en&quot;x\"><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
              "content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:\"><style>p{color:red}"
              "</style><style>article{max-width:none;margin:0;padding:0 24px}article>:first-child{margin-top:0}"
              "article>:last-child{margin-bottom:0}</style></head><body><article data-heading-rules=\"off\"><p>a</p>"
              "</article></body></html>");
    article.heading_rules = true;
    // Formula styles without a closing tag are joined to the end of the article's sheet. With
    // heading rules on, the attribute that switches them off is absent, as the next check shows.
    EXPECT_NE(long_image_page_html(article, "", ".katex{}").find("p{color:red}.katex{}</style><style>"), std::string::npos);
    EXPECT_NE(long_image_page_html(article, "", "").find("<body><article></article>"), std::string::npos);
}

// Sends long image requests through a whole session, with the row painter in place of a web
// engine, so options, cache, losses and saved files are tested together.
class LongImageRequests : public fixtures::PublishSession {
protected:
    void SetUp() override
    {
        // The base class comes first, because it provides the engine that the capturer is
        // installed into.
        PublishSession::SetUp();
        capturer = std::make_shared<RowCapturer>();
        // The words "three pages" in a document give it three blocks of 400, which need three
        // pages. Any other text gives one block and one page. The strip is 96 high for its three
        // rows.
        capturer->layout_of = [](const std::string& html) {
            if (html.find("class=\"row\"") != std::string::npos)
                return platform::Layout { 360, 96, {} };
            return blocks_layout(html.find("three pages") != std::string::npos ? 3 : 1, 400);
        };
        engine->pages.install(capturer, nullptr);
    }
    void TearDown() override
    {
        // Both hooks are set through free functions and would outlive this fixture, so they are
        // cleared here to keep them from reaching the next test.
        set_long_image_key_hook(nullptr);
        set_page_file_hook(nullptr);
        PublishSession::TearDown();
    }

    json long_image(const std::string& id, json extra = json::object(), const std::string& kind = "publishLongImage")
    {
        json request = { { "long", { { "pageNumbers", true } } } };
        // `update` replaces top-level keys whole. A test that passes its own "long" object
        // therefore also drops the page numbers set above and has to ask for them again if it
        // needs them.
        request.update(extra);
        return publish(kind, id, request.value("preset", std::string("long-image")), request);
    }

    std::set<std::string> names_in(const std::filesystem::path& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Shared with the engine, so a test can change the layout or read the loaded pages between
    // requests.
    std::shared_ptr<RowCapturer> capturer;
};

TEST_F(LongImageRequests, PagesComeBackAsBase64PngAndWidthsAndScalesAreChecked)
{
    auto id = open_file(write_file("a.md", "# Title\n\nthree pages of text\n"));
    auto reply = long_image(id);
    ASSERT_TRUE(reply.contains("pages")) << reply;
    ASSERT_EQ(reply["pages"].size(), 3u);
    auto png = text::base64_decode(reply["pages"][0]["png"].get<std::string>());
    ASSERT_TRUE(png);
    auto picture = assets::decode_png_rgba(*png);
    ASSERT_TRUE(picture);
    EXPECT_EQ(reply["pages"][0]["width"], 1080);
    EXPECT_EQ(reply["pages"][0]["height"], 1440);
    EXPECT_EQ(picture->height, 1440u);
    EXPECT_EQ(reply["losses"], json::array());

    // Widths and scales come from fixed choices. A value outside them is refused with an error
    // that names the long image, and is not rounded to a near one.
    for (const auto& bad : { json { { "width", 800 } }, json { { "scale", 1 } } }) {
        auto refused = long_image(id, { { "long", bad } });
        EXPECT_EQ(refused["error"]["message"], json({ { "key", "backend.invalid" }, { "labels", { { "subject", "ui.publishLongImage" } } } }))
            << refused;
    }
    // The error names another subject here, as it is the preset that does not suit this request
    // and not one of the long image options.
    auto wechat = long_image(id, { { "preset", "wechat" } });
    EXPECT_EQ(wechat["error"]["message"]["labels"]["subject"], "ui.publishTitle") << wechat;
}

TEST_F(LongImageRequests, TheSameInputsAreDrawnOnceButASharedShortKeyNeverAnswersAnotherPage)
{
    auto first = open_file(write_file("first.md", "three pages\n"));
    auto second = open_file(write_file("second.md", "other words\n"));
    // The first request loads the article and the footer, and the second is answered from the
    // cache, so two loads are counted in all.
    long_image(first);
    long_image(first);
    EXPECT_EQ(capturer->loaded.size(), 2u) << "article and footer, once";
    // Forces the same short key on all requests. A cache that trusted the key alone would now give
    // the second document the pages of the first.
    set_long_image_key_hook([](std::uint64_t) { return 7; });
    auto a = long_image(first);
    auto b = long_image(second);
    // Three pages against one, so an answer taken from the wrong document would show at once.
    EXPECT_NE(a["pages"].size(), b["pages"].size());
    EXPECT_EQ(b["pages"].size(), 1u);
    // The first drawn afresh (article and footer), the second too (one page: no footer).
    EXPECT_EQ(capturer->loaded.size(), 5u) << "each page drawn afresh under the shared key";
    auto again = long_image(second);
    EXPECT_EQ(again, b);
    EXPECT_EQ(capturer->loaded.size(), 5u);
}

TEST_F(LongImageRequests, WatermarksAreTrimmedCutAndEscaped)
{
    auto id = open_file(write_file("w.md", "three pages\n"));
    struct Case {
        std::string given;
        std::string shown;
    } cases[] = {
        { "  Hello  ", "<span class=\"mark\">Hello</span>" },
        { std::string(50, 'x'), "<span class=\"mark\">" + std::string(40, 'x') + "</span>" },
        { "<i>", "<span class=\"mark\">&lt;i&gt;</span>" },
    };
    for (const auto& c : cases) {
        // The log is emptied so that entry 0 is this case's article and entry 1 its footer. A new
        // watermark is a new input, so the cache does not answer and both are loaded again.
        capturer->loaded.clear();
        // This "long" object replaces the default one, so no page numbers are requested. The
        // watermark alone is enough to bring in the footer.
        long_image(id, { { "long", { { "watermark", c.given } } } });
        ASSERT_EQ(capturer->loaded.size(), 2u) << c.given;
        EXPECT_NE(capturer->loaded[1].find(c.shown), std::string::npos) << capturer->loaded[1];
    }
}

TEST_F(LongImageRequests, PicturesThatCannotBeEmbeddedAreLossesWithEmptyAddresses)
{
    // Nine MiB is above the limit for an embedded picture. The PNG signature is put in front so
    // the size is the reason for refusing the file, not an unknown type.
    std::string big(9 * 1024 * 1024, '\0');
    big.replace(0, 8, "\x89PNG\r\n\x1a\n");
    write_file("big.png", big);
    auto id = open_file(write_file("p.md", "![big](big.png) ![far](https://example.com/x.png)\n"));
    auto reply = long_image(id);
    ASSERT_TRUE(reply.contains("losses")) << reply;
    // The far picture counts as missing too: the drawn page may not load anything from the web, so
    // a kept address would show nothing. Both land in one entry, in article order.
    EXPECT_EQ(reply["losses"], json::parse(R"([{"kind":"imagesMissing","count":2,"detail":"big.png, https://example.com/x.png"}])"));
    ASSERT_FALSE(capturer->loaded.empty());
    EXPECT_EQ(capturer->loaded[0].find("kavelu-image:"), std::string::npos);
    // The web address must be gone from the drawn page, not merely blocked by its policy.
    EXPECT_EQ(capturer->loaded[0].find("example.com"), std::string::npos) << capturer->loaded[0];
}

TEST_F(LongImageRequests, DrawsNoPictureFromOutsideTheDocumentsFolders)
{
    auto pictures = fixtures::pictures_in_and_out(files);
    auto id = open_file(write_file("doc/pictures.md", pictures.markdown()));
    auto reply = long_image(id);
    ASSERT_TRUE(reply.contains("losses")) << reply;
    EXPECT_EQ(reply["losses"][0]["kind"], "imagesMissing");
    // All references that the fixture lists have to be counted, so a picture cannot be left out
    // without the reader hearing of it.
    EXPECT_EQ(reply["losses"][0]["count"], pictures.references.size());
    ASSERT_FALSE(capturer->loaded.empty());
    EXPECT_TRUE(pictures.carries_inside(capturer->loaded[0]));
    EXPECT_FALSE(pictures.carries_outside(capturer->loaded[0]));
    // The article copied for pasting embeds the same pictures, and the same only.
    for (const char* kind : { "publishCopy", "publishPreview" }) {
        SCOPED_TRACE(kind);
        auto copy = publish(kind, id, "gdocs");
        ASSERT_TRUE(copy.contains("html")) << copy;
        EXPECT_TRUE(pictures.carries_inside(copy["html"].get<std::string>()));
        // The whole reply is searched, not just its markup, because picture data also travels in
        // the image list beside it.
        EXPECT_FALSE(pictures.carries_outside(copy.dump()));
    }
}

TEST_F(LongImageRequests, SavingWritesNewFilesBesideExistingOnesAndNeverOverOne)
{
    auto folder = root / "pages";
    std::filesystem::create_directories(folder);
    // One taken name moves the whole set. Page 2 exists already, so all three pages are named
    // "Trip notes 2", and the set is not split between two base names.
    std::ofstream(folder / "Trip notes-02.png") << "kept";
    auto id = open_file(write_file("Trip notes.md", "three pages\n"));
    auto saved = long_image(id, { { "folder", folder.string() } }, "publishLongImageSave");
    ASSERT_TRUE(saved.contains("paths")) << saved;
    std::vector<std::string> expected;
    for (const char* name : { "Trip notes 2-01.png", "Trip notes 2-02.png", "Trip notes 2-03.png" })
        expected.push_back((folder / name).string());
    EXPECT_EQ(saved["paths"], json(expected));
    // The earlier file must still hold its own content after the save.
    EXPECT_EQ(read_file((folder / "Trip notes-02.png").string()), "kept");
    auto written = assets::decode_png_rgba(read_file(expected[2]));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->height, 1440u);

    // A file planted at a chosen name just before it is made is never written through;
    // the set moves on, and what this save had made for the taken set goes again.
    set_page_file_hook([](const std::string& path) {
        if (path.ends_with("Trip notes 3-02.png"))
            std::ofstream(path) << "planted";
    });
    // The set "2" is taken by the first save, so "3" is tried. Its page 1 is written, page 2 is
    // found planted, page 1 is removed again, and the set "4" is used.
    auto again = long_image(id, { { "folder", folder.string() } }, "publishLongImageSave");
    ASSERT_TRUE(again.contains("paths")) << again;
    EXPECT_EQ(again["paths"][0], (folder / "Trip notes 4-01.png").string());
    EXPECT_EQ(read_file((folder / "Trip notes 3-02.png").string()), "planted");
    EXPECT_FALSE(std::filesystem::exists(folder / "Trip notes 3-01.png"));
    // A link planted under a name is an entry too: nothing is written through it.
    set_page_file_hook(nullptr);
    // The target does not exist, so a check that follows links would call the name free, and
    // writing to it would create the file elsewhere. The save has to see the link itself and go on
    // to "6".
    std::filesystem::create_symlink(root / "elsewhere.png", folder / "Trip notes 5-01.png");
    auto linked = long_image(id, { { "folder", folder.string() } }, "publishLongImageSave");
    EXPECT_EQ(linked["paths"][0], (folder / "Trip notes 6-01.png").string());
    EXPECT_FALSE(std::filesystem::exists(root / "elsewhere.png"));

    // A document of one page is saved without a page number in its name.
    auto one = open_file(write_file("Single.md", "one page\n"));
    EXPECT_EQ(long_image(one, { { "folder", folder.string() } }, "publishLongImageSave")["paths"],
              json({ (folder / "Single.png").string() }));
    // The choice is remembered for the document.
    EXPECT_EQ(ask({ { "type", "publishPresets" }, { "id", one } })["last"]["preset"], "long-image");

    auto missing = long_image(one, { { "folder", (root / "none").string() } }, "publishLongImageSave");
    EXPECT_EQ(missing["error"]["message"]["key"], "backend.pathMissing") << missing;
    // A path that exists but is a file is refused with the same error as a missing folder.
    auto file = long_image(one, { { "folder", expected[0] } }, "publishLongImageSave");
    EXPECT_EQ(file["error"]["message"]["key"], "backend.pathMissing") << file;
}

TEST(LongImageNames, BaseNamesFromTheFileOrTheTitle)
{
    // The file name comes first, then the title, then a fixed name. Characters that do not suit
    // file names each become a dash, so "a/b: c?" turns into "a-b- c-". Leading dots are removed,
    // which leaves nothing of "...." and so gives the fixed name. Long names are cut to 60
    // characters.
    struct Case {
        std::optional<std::string> path;
        std::string text;
        std::string base;
    } cases[] = {
        { "/x/Trip notes.md", "", "Trip notes" },
        { std::nullopt, "---\ntitle: a/b: c?\n---\n", "a-b- c-" },
        { std::nullopt, "---\ntitle: ....\n---\n", "Kavelu" },
        { std::nullopt, "no title", "Kavelu" },
        { "/x/.hidden.md", "", "hidden" },
        { "/x/" + std::string(70, 'y') + ".md", "", std::string(60, 'y') },
    };
    for (const auto& c : cases) {
        filesystem::Document document;
        document.path = c.path;
        document.text = text::Rope(c.text);
        EXPECT_EQ(long_image_base_name(document), c.base) << c.text;
    }
}

// The pictures tables, code blocks and formulas become.
class Pictures : public ::testing::Test {
protected:
    // Made anew for each test, so the count of loaded pages starts at zero.
    std::shared_ptr<RowCapturer> capturer = std::make_shared<RowCapturer>();
};

TEST_F(Pictures, OneCapturePerFragmentEachOccurrenceRegistered)
{
    // Formula styles that contain a closing tag are dropped entirely, the same rule the long image
    // page follows.
    EXPECT_EQ(raster::new_render_context(capturer, "a</style>", "en", 650)->math_style(), "");
    auto renderer = raster::new_render_context(capturer, ".katex{}", "en", 650);
    EXPECT_EQ(renderer->math_style(), ".katex{}");
    auto formula_nodes = parse_html_fragment("<span class=\"katex\">x</span>");
    // Points into the parsed list, which therefore has to stay alive as long as the pointer is
    // used.
    auto* formula = formula_nodes[0].element();
    auto first = renderer->embed_raster_image(*formula, "x", true);
    auto second = renderer->embed_raster_image(*formula, "x", true);
    ASSERT_TRUE(first && second);
    // The second occurrence reuses the drawing. It still gets its own placeholder and its own
    // entry, so each place in the article can be handled by itself, while the picture data of the
    // two entries is equal.
    EXPECT_EQ(capturer->loaded.size(), 1u);
    // The width and height are the 100 by 100 of the default layout in CSS pixels. They keep the
    // picture at its intended size, as the PNG holds more pixels than that.
    EXPECT_EQ(nodes_html({ *first }), "<img src=\"kavelu-raster:1\" alt=\"x\" width=\"100\" height=\"100\" style=\"vertical-align:middle\">");
    EXPECT_EQ(nodes_html({ *second }).substr(0, 28), "<img src=\"kavelu-raster:2\" a");
    ASSERT_EQ(renderer->pictures().size(), 2u);
    EXPECT_EQ(renderer->pictures()[0].data, renderer->pictures()[1].data);
    EXPECT_EQ(renderer->pictures()[1].placeholder, "kavelu-raster:2");
    EXPECT_EQ(renderer->pictures()[1].mime, "image/png");
    // The same fragment as a block without the display class is another drawing.
    auto block = renderer->embed_raster_image(*formula, "x", false);
    ASSERT_TRUE(block);
    EXPECT_EQ(capturer->loaded.size(), 2u);
    EXPECT_EQ(nodes_html({ *block }).substr(0, 32), "<p style=\"margin:9.6pt 0\"><img s");
    auto display_nodes = parse_html_fragment("<span class=\"katex-display\">y</span>");
    auto* display = display_nodes[0].element();
    // A formula with the display class is centred, while the block above, which lacks the class,
    // keeps the normal alignment. The margins are the same.
    EXPECT_EQ(nodes_html({ *renderer->embed_raster_image(*display, "y", false) }).substr(0, 50),
              "<p style=\"text-align:center;margin:9.6pt 0\"><img s");
}

TEST_F(Pictures, TheDrawingPageAndTheCutToTheContent)
{
    capturer->layout_of = [](const std::string&) { return platform::Layout { 308, 40, {} }; };
    auto renderer = raster::new_render_context(capturer, ".katex{}", "de", 0);
    // A width of 0 is raised to 1, so there is always a column to lay the page out in.
    EXPECT_EQ(renderer->width(), 1u);
    renderer = raster::new_render_context(capturer, ".katex{}", "de", 650);
    auto drawn = renderer->rasterize_png("<table><tr><td>1</td></tr></table>", "");
    ASSERT_TRUE(drawn);
    // The reported size is in CSS pixels and the PNG is drawn at twice that: 308 by 40 becomes 616
    // by 80. The width follows the content and not the 650 of the column.
    EXPECT_EQ(drawn->width, 308u);
    EXPECT_EQ(drawn->height, 40u);
    auto picture = assets::decode_png_rgba(drawn->png);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 616u);
    EXPECT_EQ(picture->height, 80u);
    EXPECT_EQ(capturer->loaded[0],
              "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
              "content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:\"><style>"
              "html,body{margin:0;background:#fff;color:#202421}body{font:16px/1.5 -apple-system,BlinkMacSystemFont,"
              "\"PingFang SC\",\"Microsoft YaHei\",Arial,sans-serif}article{box-sizing:border-box;width:-webkit-fit-content;"
              "width:fit-content;max-width:100%;padding:4px}article>*{margin:0!important}</style></head><body><article>"
              "<table><tr><td>1</td></tr></table></article></body></html>");
    // A page as tall as its window is cut below the article's last block.
    capturer->layout_of = [](const std::string&) { return platform::Layout { 60, 480, { { 4, 30, 0 } } }; };
    auto formula = renderer->rasterize_png("<span class=\"katex\">x</span>", "");
    ASSERT_TRUE(formula);
    // The block ends at 30 and the page pads its content by 4, so the cut falls at 34, which is 68
    // rows in the PNG. The full 480 would leave a tall blank area under a small formula.
    EXPECT_EQ(formula->height, 34u);
    EXPECT_EQ(assets::decode_png_rgba(formula->png)->height, 68u);
    // A capture that fails registers nothing and caches nothing.
    capturer->refuse = platform::png_too_tall_error();
    auto table_nodes = parse_html_fragment("<table><tr><td>2</td></tr></table>");
    auto* table = table_nodes[0].element();
    EXPECT_FALSE(renderer->embed_raster_image(*table, "2", false));
    EXPECT_FALSE(raster::embed_raster_block(renderer.get(), *table, "2"));
    // Without a renderer there is no picture either, so a caller can pass null when drawing is not
    // available and handle both cases alike.
    EXPECT_FALSE(raster::embed_raster_block(nullptr, *table, "2"));
    // The two drawings made earlier in this test are not listed, because `rasterize_png` just
    // draws. Registering is done by the embedding call, and that one failed.
    EXPECT_TRUE(renderer->pictures().empty());
}

TEST_F(LongImageRequests, DrawnFormulasTravelInTheWechatAndZhihuFragments)
{
    auto id = open_file(write_file("m.md", "Inline $x^2$ here.\n"));
    // The formula arrives already rendered to markup in the request, next to its source, and this
    // markup is what gets drawn.
    json math = json::array({ { { "tex", "x^2" }, { "display", false }, { "html", "<span class=\"katex\">x<sup>2</sup></span>" } } });
    // Zhihu embeds the picture; WeChat takes it as a numbered step pasted by hand.
    for (const char* preset : { "zhihu", "wechat" }) {
        SCOPED_TRACE(preset);
        auto reply = publish("publishCopy", id, preset, { { "math", math } });
        ASSERT_TRUE(reply.contains("html")) << reply;
        std::string html = reply["html"];
        // Drawn pictures go through the same placement as the article's own, so none of their
        // placeholders may be left in the fragment.
        EXPECT_EQ(html.find("kavelu-raster:"), std::string::npos) << html;
        EXPECT_NE(reply["losses"].dump().find("mathImage"), std::string::npos) << reply["losses"];
        ASSERT_EQ(reply["images"].size(), 1u) << reply["images"];
        // The image list carries the data for both presets. The WeChat step needs it there, since
        // its fragment holds a numbered mark in place of the picture.
        EXPECT_TRUE(reply["images"][0]["src"].get<std::string>().starts_with("data:image/png;base64,"));
        EXPECT_EQ(reply["images"][0]["placement"], std::string(preset) == "zhihu" ? "embedded" : "step");
        if (std::string(preset) == "zhihu")
            EXPECT_NE(html.find("src=\"data:image/png;base64,"), std::string::npos) << html;
    }
}

}
}

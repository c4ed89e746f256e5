// Stitching a page from stretches, its limits, the layout a page reports, readiness
// polling, the PDF page's insertion, and what an engine without a desktop answers.
#include <cmath>
#include <set>

#include "assets/png_writer.h"
#include "conversion/page_capture.h"
#include "conversion/pdf_export.h"
#include "conversion/png_export.h"
#include "exports/support/jobs.h"
#include "platform/page_capturer.h"
#include "publish/long_image_marks.h"
#include "webui/capture_pages.h"

namespace kavelu::testing {

namespace {

using namespace kavelu::conversion;
using platform::CaptureClip;

// A capturer whose page is `height` CSS pixels tall; each stretch is a solid PNG whose
// red channel is the stretch's number, so the stitched rows tell where each went.
class FakeCapturer final : public platform::PageCapturer {
public:
    explicit FakeCapturer(std::uint32_t height) : m_height(height) {}

    // Draws one stretch at device size and returns it with the layout of the whole page, whatever
    // the clip. A clip must be given, as it is dereferenced unchecked.
    Result<platform::PageCapture> capture(const std::string&, std::uint32_t width, float scale,
                                          const std::optional<CaptureClip>& clip) override
    {
        // Recorded before anything else, so that clips.size() is the number of this stretch
        // counted from 1; the failure check and the red channel both use it.
        clips.push_back(*clip);
        // The call still succeeds, but its bytes cannot be decoded, so the failure has to be found
        // by the code that joins the stretches.
        if (fail_at && clips.size() == *fail_at)
            return platform::PageCapture { "not a PNG", layout() };
        std::uint32_t w = platform::device_pixels(width * scale);
        // Beyond 4,194,304 pixels the fake sends a single pixel to save memory. At width 2049 a
        // stretch of 8192 rows would have 16,785,408. The product is taken in 64 bits so that it
        // cannot wrap.
        std::uint32_t h = platform::device_pixels(clip->height * scale);
        // A page past the limits is refused before any stretch is decoded.
        if (std::uint64_t(w) * h > (1u << 22))
            w = h = 1;
        // The buffer starts at 255 throughout and the loop rewrites one byte in four, so green,
        // blue and alpha stay full and the picture is opaque.
        std::string rgba(std::size_t(w) * h * 4, '\xff');
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = static_cast<char>(clips.size());
        auto png = assets::encode_rgba_png(w, h, rgba, assets::RowFilter::Sub);
        return platform::PageCapture { *png, layout() };
    }
    void release() override { ++releases; }

    // The width of 7 matches none of the requested widths, so a picture sized from the layout
    // instead of the request would show up in the width check. The block runs from 0 to 5 at level
    // 1.
    platform::Layout layout() const { return { 7, m_height, { { 0, 5, 1 } } }; }

    std::vector<CaptureClip> clips;
    int releases = 0;
    // Counted from 1: a value of 2 spoils the second stretch. Left empty, no stretch fails.
    std::optional<std::size_t> fail_at;

private:
    std::uint32_t m_height;
};


TEST(PageStitching, LimitsOfTheWholePicture)
{
    // Height 32768 at scale 2 gives exactly 65,536 rows, and 32769 gives 65,538. At width 2049,
    // 65,536 rows make 134,283,264 pixels, which is over the pixel limit although the row count is
    // allowed.
    struct Case {
        std::uint32_t width;
        float scale;
        std::uint32_t height;
        bool fits;
    };
    // 65,536 rows fit and one more does not; more than 134,217,728 pixels do not either,
    // whatever the rows; a refusal comes after one stretch and makes no picture.
    for (const auto& c : { Case { 1, 1, 65536, true }, Case { 1, 1, 65537, false }, Case { 1, 2, 32768, true },
                           Case { 800, 2, 32769, false }, Case { 2049, 1, 65536, false } }) {
        FakeCapturer capturer(c.height);
        auto page = capture_page_png(capturer, "<p>", c.width, c.scale);
        EXPECT_EQ(page.has_value(), c.fits) << c.width << " " << c.height;
        // One release is due on both outcomes, so a refused page must not keep the capturer's
        // resources.
        EXPECT_EQ(capturer.releases, 1);
        if (!c.fits) {
            EXPECT_EQ(page.error(), localized_error("backend.pngTooTall"));
            // The first answer carries the height of the whole page, which is enough to refuse it
            // without asking for more.
            EXPECT_EQ(capturer.clips.size(), 1u);
            continue;
        }
        EXPECT_EQ(page->image.height, std::uint32_t(std::lround(c.height * c.scale)));
        EXPECT_EQ(page->image.width, std::uint32_t(std::lround(c.width * c.scale)));
        // The height and the blocks stay in CSS pixels, while the image's own sizes above are
        // multiplied by the scale.
        EXPECT_EQ(page->height, c.height);
        EXPECT_EQ(page->blocks, (std::vector<platform::Block> { { 0, 5, 1 } }));
    }
}

TEST(PageStitching, StretchesAtScaleThreeAndWhereTheirRowsGo)
{
    // 6000 CSS pixels at scale 3 make 18,000 rows. A stretch may hold 8192 rows, and 8192 / 3
    // rounded down is 2730 CSS pixels, or 8190 rows, so no stretch ends inside a CSS pixel. Two
    // such stretches leave 540.
    FakeCapturer capturer(6000);
    auto page = capture_page_png(capturer, "<p>", 2, 3);
    ASSERT_TRUE(page) << display_error(page.error());
    ASSERT_EQ(capturer.clips.size(), 3u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> clips;
    for (const auto& clip : capturer.clips)
        clips.emplace_back(clip.y, clip.height);
    EXPECT_EQ(clips, (std::vector<std::pair<std::uint32_t, std::uint32_t>> { { 0, 2730 }, { 2730, 2730 }, { 5460, 540 } }));
    ASSERT_EQ(page->image.height, 18000u);
    // The picture is 2 * 3 = 6 pixels wide with 4 bytes each, so this reads the red byte of the
    // row's first pixel, which is the stretch's number.
    auto red_at = [&](std::uint32_t row) { return static_cast<int>(page->image.rgba[std::size_t(row) * 6 * 4]); };
    EXPECT_EQ(red_at(0), 1);
    // Rows 8189 and 8190 are the two sides of the first seam: a gap or an overlap of one row would
    // change one of them.
    EXPECT_EQ(red_at(8189), 1);
    EXPECT_EQ(red_at(8190), 2);
    EXPECT_EQ(red_at(16380), 3);
    EXPECT_EQ(red_at(17999), 3);
}

TEST(PageStitching, AnEmptyPageIsOneCssPixelAndABadStretchFailsTheRun)
{
    // A height of 0 is raised to one CSS pixel, which is 2 rows at scale 2, so that there is still
    // a picture to write.
    FakeCapturer empty(0);
    auto page = capture_page_png(empty, "", 10, 2);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->image.height, 2u);

    // 20,000 CSS pixels at scale 2 are 40,000 rows: within the limit, yet too many for one
    // stretch, so the run does reach the second, spoiled one.
    FakeCapturer broken(20000);
    broken.fail_at = 2;
    auto failed = capture_page_png(broken, "", 10, 2);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(broken.releases, 1);
}

TEST(PageStitching, AnEngineWithoutADesktopAnswersPdfDesktop)
{
    platform::UnavailablePageCapturer capturer;
    EXPECT_EQ(capturer.max_capture_height(), 8192u);
    EXPECT_EQ(export_png(capturer, "<p>", 800, 2).error(), localized_error("backend.pdfDesktop"));
}

TEST(PageLayout, ReadFromTheScriptsValue)
{
    // The script's answer is a JSON string that itself holds JSON, so it is decoded twice. The
    // unknown member x is ignored.
    auto layout = platform::read_layout(R"("{\"width\":801,\"height\":90,\"blocks\":[{\"top\":0,\"bottom\":40,\"level\":1,\"x\":3}]}")");
    ASSERT_TRUE(layout) << display_error(layout.error());
    EXPECT_EQ(*layout, (platform::Layout { 801, 90, { { 0, 40, 1 } } }));
    // The lines member is optional: the block above has none and equals one built without lines.
    auto tall = platform::read_layout(R"("{\"width\":1,\"height\":300,\"blocks\":[{\"top\":0,\"bottom\":300,\"level\":0,\"lines\":[0,20,30,50]}]}")");
    ASSERT_TRUE(tall) << display_error(tall.error());
    EXPECT_EQ(tall->blocks.at(0).lines, (std::vector<std::uint32_t> { 0, 20, 30, 50 }));
    // In order: a block without a level, a level one past what 8 bits hold, a negative width, an
    // object not wrapped in a string, null, and a string whose content is not whole JSON. They all
    // give an Io error with some text.
    for (const char* bad : { R"("{\"width\":1,\"height\":1,\"blocks\":[{\"top\":0,\"bottom\":4}]}")",
                             R"("{\"width\":1,\"height\":1,\"blocks\":[{\"top\":0,\"bottom\":4,\"level\":256}]}")",
                             R"("{\"width\":-1,\"height\":1,\"blocks\":[]}")", R"({"width":1})", "null", "\"{\"" }) {
        auto read = platform::read_layout(bad);
        ASSERT_FALSE(read) << bad;
        EXPECT_EQ(read.error().kind(), ErrorKind::Io) << bad;
        EXPECT_FALSE(read.error().text().empty());
    }
}

TEST(PageReadiness, OnlyTheFourBytesTrueCount)
{
    // The last answer repeats once the list is used up. The asked count is compared just for cases
    // that become ready, because the number of polls before a timeout depends on the machine.
    struct Case {
        std::vector<std::string> answers;
        std::size_t asked;
        bool ready;
    };
    for (const auto& c : { Case { { "true" }, 1, true }, Case { { "false", "null", "\"true\"", "true" }, 4, true },
                           Case { { "true " }, 0, false } }) {
        std::size_t asked = 0;
        platform::ScriptRunner run = [&](const std::string& script) -> Result<std::string> {
            EXPECT_EQ(script, "ready()");
            // With four answers, calls 1 to 4 read indexes 0 to 3, and later calls stay at 3.
            std::size_t at = std::min(asked++, c.answers.size() - 1);
            return c.answers[at];
        };
        // A case that should become ready gets a full minute, so a slow machine does not fail it;
        // one that never will gets 30 ms, so the test ends soon.
        auto waited = platform::wait_for_page_ready(run, "ready()", std::chrono::milliseconds(c.ready ? 60000 : 30),
                                                    std::chrono::milliseconds(1));
        EXPECT_EQ(waited.has_value(), c.ready);
        if (c.ready)
            EXPECT_EQ(asked, c.asked);
        else
            EXPECT_EQ(waited.error(), Error::localized(LocalizedMessage("backend.timedOut").message_with_str("subject", "PNG")));
    }
    // An error from the runner comes back as it is and is not turned into a timeout.
    platform::ScriptRunner refused = [](const std::string&) -> Result<std::string> { return fail(Error::io("gone")); };
    EXPECT_EQ(platform::wait_for_page_ready(refused, "x").error(), Error::io("gone"));
    EXPECT_EQ(platform::page_ready_script(800),
              "(document.readyState==='complete'&&document.fonts.status==='loaded'"
              "&&Array.from(document.images).every(i=>i.complete))&&innerWidth===800");
}

TEST(PdfPage, TheStyleGoesBeforeTheFirstBodyEnd)
{
    // The style element is inserted even when its rule is switched off. With the rule on, a
    // heading that comes first in the article is exempt, so the PDF does not open with an empty
    // page. A page with no closing body tag is returned unchanged.
    EXPECT_EQ(pdf_page("<body>a</body></body>", false), "<body>a<style></style></body></body>");
    EXPECT_EQ(pdf_page("<body>a</body>", true),
              "<body>a<style>article>h1:not(:first-child){break-before:page}</style></body>");
    EXPECT_EQ(pdf_page("<p>no end", true), "<p>no end");
    EXPECT_EQ(png_page("<style>x</style><body><body>"), "<style>x</style>" + std::string(PngPageStyle) + "<body><body>");
}

TEST(LongImageMarks, EachBandRowHoldsTheWatermarkAndThePageNumber)
{
    std::string html;
    // Both calls append to the same string. The watermark is copied as given, its ampersand
    // already an entity, so the caller has to escape it. With numbering off, both spans remain but
    // are empty.
    publish::long_image_mark_row(2, { "Kavelu &amp; me", true, 3 }, html);
    publish::long_image_mark_row(3, { "", false, 3 }, html);
    EXPECT_EQ(html, "<div class=\"row\"><span>2 / 3</span><span class=\"mark\">Kavelu &amp; me</span></div>"
                    "<div class=\"row\"><span></span><span class=\"mark\"></span></div>");
}

using Headless = ExportSession;

// Before the desktop is set up, each road that draws a page says it needs one and
// leaves nothing behind; the print road too.
TEST_F(Headless, PageRoadsAnswerPdfDesktopAndLeaveNoFile)
{
    auto doc = open("doc.md", "# One\n\ntext\n");
    for (const auto& [format, name] : { std::pair { "png", "doc.png" }, { "pdf", "doc.pdf" }, { "print", "" } }) {
        // The print road has no file name, so its target is sent as null rather than as a path.
        json input = export_input(doc, *name ? json((files / name).string()) : json(nullptr), format);
        auto state = finished(convert(input));
        EXPECT_EQ(state["state"], "error") << format;
        EXPECT_EQ(state["error"], localized("backend.pdfDesktop")) << format;
    }
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(files))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string> { "doc.md" });
    // Pages lent out for capture must be taken back on failure too, or the count would stay above
    // zero.
    EXPECT_EQ(webui::capture_page_count(), 0u);
}

}

}

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace kavelu::platform {

/// A block taller than this many CSS pixels reports its lines: every page of a long
/// image has more room, so only such a block is ever cut through.
inline constexpr std::uint32_t TallBlock = 100;
/// The tallest stretch, in device pixels, one capture returns.
inline constexpr std::uint32_t MaxCaptureHeight = 8192;
/// How long any wait on an off-screen page may last.
inline constexpr std::chrono::milliseconds PageWaitLimit { 60000 };
/// How often a readiness script is asked again.
inline constexpr std::chrono::milliseconds ReadyPollInterval { 50 };

/// The stretch of a page to capture, in CSS pixels from the top of the page.
struct CaptureClip {
    std::uint32_t y { 0 };
    /// The page width (the capture's width); not used for clamping.
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

/// One child element of a captured page's article, in CSS pixels from the page's top.
struct Block {
    std::uint32_t top { 0 };
    std::uint32_t bottom { 0 };
    /// 1 to 6 for a heading h1 to h6, else 0.
    std::uint8_t level { 0 };
    /// Of a block taller than `TallBlock`: what a cut through it must not split (its
    /// lines of text, table rows and pictures, overlapping ones joined), as top and
    /// bottom pairs in order; empty for other blocks.
    std::vector<std::uint32_t> lines;

    bool operator==(const Block&) const = default;
};

/// What a drawn capture page measures of itself: the article's right edge and the
/// page's whole scroll height, rounded up, and the article's children in order.
struct Layout {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<Block> blocks;

    bool operator==(const Layout&) const = default;
};

/// A stretch's pixels: 8 bits a channel RGBA, rows top to bottom, no gap between rows.
struct StretchPixels {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::string rgba;
};

/// One stretch of a page as PNG, round(width × scale) by round(stretch height × scale)
/// pixels, with the page's layout. From `capture_pixels`, a capturer that has the
/// pixels at hand gives them in `pixels` and leaves `png` empty.
struct PageCapture {
    std::string png;
    Layout layout;
    std::optional<StretchPixels> pixels;
};

/// Draws HTML pages off screen. Every capturer keeps a page loaded between captures
/// with the same HTML, width and scale, so the stretches of one run load it once, and
/// lets it go in `release`. The desktop capturer keeps the last two pages, so that a
/// drawing that takes a second page between the stretches of its first (the long
/// image's footer strip) loads neither twice. Captures run on worker threads, never on the window thread.
class PageCapturer {
public:
    virtual ~PageCapturer() = default;
    /// Draws `html` in a viewport `width` CSS pixels wide at `scale` device pixels per
    /// CSS pixel and returns the clip's stretch (clamped into the page; the whole page
    /// without one). A stretch taller than `max_capture_height` is "backend.pngTooTall".
    virtual Result<PageCapture> capture(const std::string& html, std::uint32_t width, float scale,
                                        const std::optional<CaptureClip>& clip) = 0;
    /// As `capture`, for a caller that wants the stretch's pixels: a capturer that draws
    /// them itself hands them over without encoding a PNG the caller would decode again.
    virtual Result<PageCapture> capture_pixels(const std::string& html, std::uint32_t width, float scale,
                                               const std::optional<CaptureClip>& clip)
    {
        return capture(html, width, scale, clip);
    }
    virtual std::uint32_t max_capture_height() const { return MaxCaptureHeight; }
    /// Closes the kept pages, if any.
    virtual void release() = 0;
};

/// The capturer of an engine without a desktop: every capture is "backend.pdfDesktop".
class UnavailablePageCapturer final : public PageCapturer {
public:
    Result<PageCapture> capture(const std::string& html, std::uint32_t width, float scale,
                                const std::optional<CaptureClip>& clip) override;
    void release() override { }
};

/// "backend.pdfDesktop": the answer of a capture or print where no desktop draws pages.
Error pdf_desktop_error();
/// "backend.timedOut" with the subject "PNG": an off-screen page did not answer in time.
Error page_timed_out_error();
/// "backend.pngTooTall".
Error png_too_tall_error();
/// "backend.webProcessEnded" with the subject ("PNG", "PDF"): the web process drawing an
/// off-screen page ended (crashed, or was ended) before the page was done with.
Error page_process_ended_error(std::string_view subject);

/// The layout a capture page reports: JSON text holding one JSON string, which holds
/// the `Layout` object. Each block needs `top`, `bottom` and `level`; other keys are
/// skipped. `Io` with the reader's message otherwise.
Result<Layout> read_layout(std::string_view script_value);

/// The script that measures a capture page's `Layout` (its value is a JSON string).
std::string_view layout_script();
/// The script that is true once the page, its fonts and its pictures have loaded and
/// its viewport is `width` CSS pixels wide.
std::string page_ready_script(std::uint32_t width);

/// Runs one script in an off-screen page and gives its value as JSON text.
using ScriptRunner = std::function<Result<std::string>(const std::string& script)>;

/// Asks `script` until its value is exactly "true", every `interval`; a wait longer
/// than `limit` is "backend.timedOut". The runner's error is the result.
Result<void> wait_for_page_ready(const ScriptRunner& run, const std::string& script,
                                 std::chrono::milliseconds limit = PageWaitLimit,
                                 std::chrono::milliseconds interval = ReadyPollInterval);

/// Device pixels for CSS pixels: rounded half away from zero in single precision,
/// negative giving 0 and values past the 32-bit range saturating.
std::uint32_t device_pixels(float css_pixels);

}

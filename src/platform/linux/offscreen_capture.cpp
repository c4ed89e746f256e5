#include "platform/linux/offscreen_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/png_writer.h"
#include "webui/capture_pages.h"

namespace kavelu::platform {

namespace {

// The viewport is about this many device pixels tall whatever the scale.
constexpr float ViewportDevicePixels = 960;
// How many pages stay loaded between captures.
constexpr std::size_t KeptPages = 2;

std::uint32_t viewport_height(float scale)
{
    float css = std::floor(ViewportDevicePixels / scale);
    if (!(css >= 1))
        return 1;
    if (css >= 4294967295.0f)
        return 4294967295u;
    return static_cast<std::uint32_t>(css);
}

// A snapshot paints the page where it is scrolled to when the snapshot is taken, so
// the scroll needs no drawn frame before it.
std::string scroll_script(std::uint32_t y)
{
    return "scrollTo(0," + std::to_string(y) + ");scrollY";
}

// The page row the view shows at its top after a scroll asked for `asked`: the
// position the page answered, rounded, and never below the row asked for; the row
// asked for when the page gave no number.
std::uint64_t scrolled_to(const std::string& answer, std::uint32_t asked)
{
    char* end = nullptr;
    double value = std::strtod(answer.c_str(), &end);
    if (end == answer.c_str() || *end != '\0' || !std::isfinite(value))
        return asked;
    double rounded = std::round(value);
    if (!(rounded > 0))
        return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::min(rounded, 4294967295.0)), asked);
}

// The page's entry in the registry lasts as long as this: through the load and the
// measuring, and no longer, whatever way the load ends.
struct RegisteredPage {
    std::string key;
    RegisteredPage(std::string name, const std::string& html) : key(std::move(name))
    {
        webui::register_capture_page(key, html);
    }
    ~RegisteredPage() { webui::remove_capture_page(key); }
};

}

DesktopPageCapturer::DesktopPageCapturer(std::shared_ptr<OffscreenPages> pages) : m_pages(std::move(pages)) { }

Result<DesktopPageCapturer::LivePage> DesktopPageCapturer::load_page(const std::string& html, std::uint32_t width,
                                                                     float scale)
{
    RegisteredPage registered(new_capture_key(), html);
    LivePage page;
    page.html = html;
    page.width = width;
    page.scale = scale;
    page.viewport = viewport_height(scale);
    page.view = TRY(m_pages->open(registered.key, device_pixels(static_cast<float>(width) * scale),
                                  device_pixels(static_cast<float>(page.viewport) * scale), scale, "PNG"));
    TRY(m_pages->wait_until_ready(*page.view, page_ready_script(width)));
    page.layout = TRY(read_layout(TRY(m_pages->evaluate(*page.view, std::string(layout_script())))));
    return page;
}

Result<PageCapture> DesktopPageCapturer::capture(const std::string& html, std::uint32_t width, float scale,
                                                 const std::optional<CaptureClip>& clip)
{
    auto capture = TRY(capture_stretch(html, width, scale, clip));
    capture.png = TRY(assets::encode_rgba_png(capture.pixels->width, capture.pixels->height, capture.pixels->rgba,
                                              assets::RowFilter::Sub));
    capture.pixels.reset();
    return capture;
}

Result<PageCapture> DesktopPageCapturer::capture_pixels(const std::string& html, std::uint32_t width, float scale,
                                                        const std::optional<CaptureClip>& clip)
{
    return capture_stretch(html, width, scale, clip);
}

Result<PageCapture> DesktopPageCapturer::capture_stretch(const std::string& html, std::uint32_t width, float scale,
                                                         const std::optional<CaptureClip>& clip)
{
    // A page no pixel wide, or a scale that is no size at all, would never be ready.
    if (width == 0 || !(scale > 0) || !std::isfinite(scale) || device_pixels(static_cast<float>(width) * scale) == 0)
        return fail(Error::invalid("a page is captured at least one pixel wide"));
    std::lock_guard lock(m_lock);
    auto same = [&](const LivePage& live) {
        return live.width == width && std::memcmp(&live.scale, &scale, sizeof scale) == 0 && live.html == html;
    };
    auto found = std::find_if(m_live.begin(), m_live.end(), same);
    if (found == m_live.end()) {
        if (m_live.size() >= KeptPages)
            m_live.erase(m_live.begin());
        m_live.push_back(TRY(load_page(html, width, scale)));
    } else if (found + 1 != m_live.end()) {
        std::rotate(found, found + 1, m_live.end());
    }
    LivePage& live = m_live.back();
    std::uint32_t page_height = std::max<std::uint32_t>(live.layout.height, 1);
    std::uint32_t top = 0;
    std::uint32_t height = page_height;
    if (clip) {
        top = std::min(clip->y, page_height - 1);
        height = std::max<std::uint32_t>(1, std::min(page_height - top, clip->height));
    }
    PageCapture capture;
    capture.pixels = TRY(capture_band(live, top, height));
    capture.layout = live.layout;
    return capture;
}

Result<StretchPixels> DesktopPageCapturer::capture_band(const LivePage& page, std::uint32_t top, std::uint32_t height)
{
    float scale = page.scale;
    std::uint32_t out_height = device_pixels(static_cast<float>(height) * scale);
    if (out_height > max_capture_height())
        return fail(png_too_tall_error());
    std::uint32_t out_width = device_pixels(static_cast<float>(page.width) * scale);
    StretchPixels band;
    band.width = out_width;
    band.height = out_height;
    band.rgba.assign(std::size_t(out_width) * out_height * 4, '\0');
    auto device_row = [scale](std::uint64_t css) { return device_pixels(static_cast<float>(css) * scale); };
    // Whether the last picture shows page row `y`.
    auto shows = [&](const Shot& shot, std::uint64_t y) {
        return shot.top <= y && y < shot.top + page.viewport && device_row(y - shot.top) < shot.picture.height;
    };
    std::uint64_t end = std::uint64_t(top) + height;
    std::uint64_t y = top;
    // Every band scrolls to its own top first, even where an earlier band's last
    // picture shows it: the view draws some shapes a shade differently at other
    // scroll positions, and a page's pixels never depend on how it was cut into bands.
    std::optional<Shot> last;
    while (y < end) {
        if (!last || !shows(*last, y)) {
            auto at = static_cast<std::uint32_t>(y);
            auto scrolled = scrolled_to(TRY(m_pages->evaluate(*page.view, scroll_script(at))), at);
            last = Shot { scrolled, TRY(m_pages->snapshot(*page.view)) };
            if (!shows(*last, y)) {
                // The view did not come as far as asked: these rows stay empty.
                y += page.viewport;
                continue;
            }
        }
        const Shot& shot = *last;
        std::uint64_t until = std::min<std::uint64_t>(end, shot.top + page.viewport);
        std::uint32_t into = device_row(y - top);
        if (into >= out_height)
            break;
        std::uint32_t first_row = device_row(y - shot.top);
        std::uint32_t rows = std::min({ device_row(until - top) - into, shot.picture.height - first_row, out_height - into });
        std::size_t bytes = std::size_t(std::min(shot.picture.width, out_width)) * 4;
        for (std::uint32_t row = 0; row < rows; ++row)
            std::memcpy(band.rgba.data() + (std::size_t(into) + row) * out_width * 4,
                        shot.picture.rgba.data() + (std::size_t(first_row) + row) * shot.picture.width * 4, bytes);
        y = until;
    }
    return band;
}

void DesktopPageCapturer::release()
{
    std::lock_guard lock(m_lock);
    m_live.clear();
}

}

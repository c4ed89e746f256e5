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

std::uint32_t viewport_height(float scale)
{
    float css = std::floor(ViewportDevicePixels / scale);
    if (!(css >= 1))
        return 1;
    if (css >= 4294967295.0f)
        return 4294967295u;
    return static_cast<std::uint32_t>(css);
}

std::string scroll_script(std::uint32_t y)
{
    return "scrollTo(0," + std::to_string(y)
        + ");window.__drawn=false;requestAnimationFrame(()=>requestAnimationFrame(()=>{window.__drawn=true}));scrollY";
}

// The scroll position the page answered, or the one asked for when it gave no number.
double scrolled_to(const std::string& answer, std::uint32_t asked)
{
    char* end = nullptr;
    double value = std::strtod(answer.c_str(), &end);
    if (end == answer.c_str() || *end != '\0' || !std::isfinite(value))
        return asked;
    return value;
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
                                  device_pixels(static_cast<float>(page.viewport) * scale), scale));
    TRY(m_pages->wait_until_ready(*page.view, page_ready_script(width)));
    page.layout = TRY(read_layout(TRY(m_pages->evaluate(*page.view, std::string(layout_script())))));
    return page;
}

Result<PageCapture> DesktopPageCapturer::capture(const std::string& html, std::uint32_t width, float scale,
                                                 const std::optional<CaptureClip>& clip)
{
    // A page no pixel wide, or a scale that is no size at all, would never be ready.
    if (width == 0 || !(scale > 0) || !std::isfinite(scale) || device_pixels(static_cast<float>(width) * scale) == 0)
        return fail(Error::invalid("a page is captured at least one pixel wide"));
    std::lock_guard lock(m_lock);
    bool same = m_live && m_live->width == width && std::memcmp(&m_live->scale, &scale, sizeof scale) == 0
        && m_live->html == html;
    if (!same) {
        m_live.reset();
        m_live = TRY(load_page(html, width, scale));
    }
    std::uint32_t page_height = std::max<std::uint32_t>(m_live->layout.height, 1);
    std::uint32_t top = 0;
    std::uint32_t height = page_height;
    if (clip) {
        top = std::min(clip->y, page_height - 1);
        height = std::max<std::uint32_t>(1, std::min(page_height - top, clip->height));
    }
    PageCapture capture;
    capture.png = TRY(capture_band(*m_live, top, height));
    capture.layout = m_live->layout;
    return capture;
}

Result<std::string> DesktopPageCapturer::capture_band(const LivePage& page, std::uint32_t top, std::uint32_t height)
{
    float scale = page.scale;
    std::uint32_t out_height = device_pixels(static_cast<float>(height) * scale);
    if (out_height > max_capture_height())
        return fail(png_too_tall_error());
    std::uint32_t out_width = device_pixels(static_cast<float>(page.width) * scale);
    assets::RgbaPicture band;
    band.width = out_width;
    band.height = out_height;
    band.rgba.assign(std::size_t(out_width) * out_height * 4, '\0');
    std::uint64_t end = std::uint64_t(top) + height;
    for (std::uint64_t y = top; y < end; y += page.viewport) {
        auto at = static_cast<std::uint32_t>(y);
        double scrolled = scrolled_to(TRY(m_pages->evaluate(*page.view, scroll_script(at))), at);
        ScriptRunner run = [this, &page](const std::string& script) { return m_pages->evaluate(*page.view, script); };
        TRY(wait_for_page_ready(run, "window.__drawn===true", m_pages->wait_limit()));
        auto shot = TRY(m_pages->snapshot(*page.view));
        float offset = std::round(static_cast<float>(std::max(double(at) - scrolled, 0.0)));
        std::uint32_t first_row = std::min(device_pixels(offset * scale), shot.height);
        float wanted = static_cast<float>(std::min<std::uint64_t>(page.viewport, end - y));
        std::uint32_t rows = std::min(shot.height - first_row, device_pixels(wanted * scale));
        std::uint32_t columns = std::min(shot.width, out_width);
        std::uint32_t into = device_pixels(static_cast<float>(y - top) * scale);
        if (into >= out_height)
            break;
        rows = std::min(rows, out_height - into);
        for (std::uint32_t row = 0; row < rows; ++row)
            std::memcpy(band.rgba.data() + (std::size_t(into) + row) * out_width * 4,
                        shot.rgba.data() + (std::size_t(first_row) + row) * shot.width * 4, std::size_t(columns) * 4);
    }
    return assets::encode_rgba_png(band.width, band.height, band.rgba, assets::RowFilter::Sub);
}

void DesktopPageCapturer::release()
{
    std::lock_guard lock(m_lock);
    m_live.reset();
}

}

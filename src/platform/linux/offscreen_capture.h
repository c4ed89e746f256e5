#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/offscreen_view.h"
#include "platform/page_capturer.h"

namespace kavelu::platform {

/// The desktop's page capturer: a page is loaded once into a hidden web view a viewport
/// wide (about 960 device pixels tall) at the scale's zoom, measured, and captured by
/// scrolling it viewport by viewport. One call at a time; the last two pages stay
/// loaded until `release` or until calls with two other pages (HTML, width and scale
/// compared whole) need their places.
class DesktopPageCapturer final : public PageCapturer {
public:
    explicit DesktopPageCapturer(std::shared_ptr<OffscreenPages> pages);

    Result<PageCapture> capture(const std::string& html, std::uint32_t width, float scale,
                                const std::optional<CaptureClip>& clip) override;
    Result<PageCapture> capture_pixels(const std::string& html, std::uint32_t width, float scale,
                                       const std::optional<CaptureClip>& clip) override;
    void release() override;

private:
    /// The view's last picture and the page row, in CSS pixels, it starts at.
    struct Shot {
        std::uint64_t top { 0 };
        assets::RgbaPicture picture;
    };

    struct LivePage {
        std::string html;
        std::uint32_t width { 0 };
        float scale { 1 };
        std::shared_ptr<OffscreenView> view;
        Layout layout;
        /// The viewport's height in CSS pixels.
        std::uint32_t viewport { 1 };
    };

    Result<LivePage> load_page(const std::string& html, std::uint32_t width, float scale);
    Result<PageCapture> capture_stretch(const std::string& html, std::uint32_t width, float scale,
                                        const std::optional<CaptureClip>& clip);
    Result<StretchPixels> capture_band(const LivePage& page, std::uint32_t top, std::uint32_t height);

    std::shared_ptr<OffscreenPages> m_pages;
    std::mutex m_lock;
    /// The most recently used page last.
    std::vector<LivePage> m_live;
};

}

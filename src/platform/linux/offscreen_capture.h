#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/offscreen_view.h"
#include "platform/page_capturer.h"

namespace kavelu::platform {

/// The desktop's page capturer: a page is loaded once into a hidden web view a viewport
/// wide (about 960 device pixels tall) at the scale's zoom, measured, and captured by
/// scrolling it viewport by viewport. One call at a time; the last page stays loaded
/// until `release` or a call with other HTML, width or scale (compared whole).
class DesktopPageCapturer final : public PageCapturer {
public:
    explicit DesktopPageCapturer(std::shared_ptr<OffscreenPages> pages);

    Result<PageCapture> capture(const std::string& html, std::uint32_t width, float scale,
                                const std::optional<CaptureClip>& clip) override;
    void release() override;

private:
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
    Result<std::string> capture_band(const LivePage& page, std::uint32_t top, std::uint32_t height);

    std::shared_ptr<OffscreenPages> m_pages;
    std::mutex m_lock;
    std::optional<LivePage> m_live;
};

}

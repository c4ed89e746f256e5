#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/png_reader.h"
#include "base/result.h"
#include "platform/page_capturer.h"

namespace kavelu::conversion {

/// The tallest picture of a page, in pixels, and the most pixels it may have.
inline constexpr std::uint32_t MaxPageImageHeight = 65536;
inline constexpr std::uint64_t MaxPageImagePixels = 134217728;

/// A whole page as one RGBA bitmap, with the layout its first capture reported.
struct CapturedPage {
    assets::RgbaPicture image;
    std::vector<platform::Block> blocks;
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

/// A captured stretch's PNG as RGBA; `Invalid` with the decoder's message.
Result<assets::RgbaPicture> decode_capture_image(std::string_view png);

/// One stretch of a page as RGBA, with the page's layout.
struct CapturedStretch {
    assets::RgbaPicture picture;
    platform::Layout layout;
};

/// One stretch through the capturer's `capture_pixels`: the pixels it hands over, or
/// its PNG decoded.
Result<CapturedStretch> capture_stretch(platform::PageCapturer& capturer, const std::string& html, std::uint32_t width,
                                        float scale, const platform::CaptureClip& clip);

/// Draws the page at `width` CSS pixels and `scale` through the capturer, stretch by
/// stretch (each at most `max_capture_height` device pixels), into one bitmap of
/// round(width × scale) by round(page height × scale) pixels. A page over 65,536 rows
/// or 134,217,728 pixels is "backend.pngTooTall" and no bitmap is made. The capturer
/// is released once at the end, whatever the outcome.
Result<CapturedPage> capture_page_png(platform::PageCapturer& capturer, const std::string& html, std::uint32_t width,
                                      float scale);

/// As `capture_page_png`, leaving the capturer as it is: for a drawing that captures
/// another page too and releases the capturer once at its own end.
Result<CapturedPage> capture_page_pixels(platform::PageCapturer& capturer, const std::string& html, std::uint32_t width,
                                         float scale);

}

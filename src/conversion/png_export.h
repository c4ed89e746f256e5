#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/page_capturer.h"

namespace kavelu::conversion {

/// What a PNG export puts in front of its page's first "<body>": the article fills
/// the picture's width with a frame of its own.
inline constexpr std::string_view PngPageStyle = "<style>article{max-width:none;margin:0;padding:32px}</style>";

/// The page as one tall PNG (8-bit RGBA) drawn `width` CSS pixels wide at `scale`;
/// the capture's error unchanged, `Invalid` with the encoder's message.
Result<std::string> export_png(platform::PageCapturer& capturer, const std::string& page, std::uint32_t width,
                               float scale);

/// The page with the PNG page style in front of its first "<body>".
std::string png_page(std::string page);

}

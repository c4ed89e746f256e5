/*
 * Builds one bitmap of a page from captures no taller than the capturer allows. The first capture
 * also reports the layout, whose height decides the bitmap's size and how many further stretches
 * follow. Each stretch passes through capture_stretch, which yields RGBA from raw pixels or a PNG,
 * and paste_rows copies it to its scaled row. capture_page_png wraps capture_page_pixels with the
 * release of the capturer.
 */
#include "conversion/page_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kavelu::conversion {

namespace {

// floor(limit ÷ scale) as a count of CSS pixels, at least 1.
std::uint32_t stretch_height(std::uint32_t limit, float scale)
{
    // With a limit of 4096 and a scale of 1.5 this gives 2730 CSS pixels, which are 4095 device
    // rows. The comparisons below keep the cast in range, since converting a float that does not
    // fit is undefined; the final minimum of 1 keeps the caller's loop advancing.
    float css = std::floor(static_cast<float>(limit) / scale);
    std::uint32_t height = 0;
    if (css >= 4294967295.0f)
        height = std::numeric_limits<std::uint32_t>::max();
    else if (css > 0)
        height = static_cast<std::uint32_t>(css);
    return std::max<std::uint32_t>(height, 1);
}

// Copies a stretch into the bitmap with its top-left corner at row `top`, clipped.
void paste_rows(assets::RgbaPicture& into, const assets::RgbaPicture& stretch, std::uint32_t top)
{
    if (top >= into.height)
        return;
    // Rounding can make a stretch a row taller than the room left, so both dimensions are clipped
    // before the copy.
    std::uint32_t rows = std::min(stretch.height, into.height - top);
    std::size_t row_bytes = std::size_t(std::min(stretch.width, into.width)) * 4;
    for (std::uint32_t row = 0; row < rows; ++row)
        std::memcpy(into.rgba.data() + (std::size_t(top) + row) * into.width * 4,
                    stretch.rgba.data() + std::size_t(row) * stretch.width * 4, row_bytes);
}

// Lets the capturer go on every way out of a run.
struct ReleaseAtEnd {
    platform::PageCapturer& capturer;
    ~ReleaseAtEnd() { capturer.release(); }
};

}

Result<assets::RgbaPicture> decode_capture_image(std::string_view png)
{
    return assets::decode_png_rgba(png);
}

Result<CapturedStretch> capture_stretch(platform::PageCapturer& capturer, const std::string& html, std::uint32_t width,
                                        float scale, const platform::CaptureClip& clip)
{
    auto captured = TRY(capturer.capture_pixels(html, width, scale, clip));
    CapturedStretch stretch;
    stretch.layout = std::move(captured.layout);
    if (captured.pixels) {
        stretch.picture.width = captured.pixels->width;
        stretch.picture.height = captured.pixels->height;
        stretch.picture.rgba = std::move(captured.pixels->rgba);
        // paste_rows trusts width and height when it copies, so a short buffer must be refused
        // here.
        if (stretch.picture.rgba.size() < std::size_t(stretch.picture.width) * stretch.picture.height * 4)
            return fail(Error::invalid("the captured stretch has fewer pixels than its size"));
    } else {
        stretch.picture = TRY(decode_capture_image(captured.png));
    }
    return stretch;
}

Result<CapturedPage> capture_page_png(platform::PageCapturer& capturer, const std::string& html, std::uint32_t width,
                                      float scale)
{
    ReleaseAtEnd release { capturer };
    return capture_page_pixels(capturer, html, width, scale);
}

Result<CapturedPage> capture_page_pixels(platform::PageCapturer& capturer, const std::string& html, std::uint32_t width,
                                         float scale)
{
    std::uint32_t stretch = stretch_height(capturer.max_capture_height(), scale);
    auto first = TRY(capture_stretch(capturer, html, width, scale, platform::CaptureClip { 0, width, stretch }));
    std::uint32_t page_height = std::max<std::uint32_t>(first.layout.height, 1);
    std::uint32_t pixel_width = platform::device_pixels(static_cast<float>(width) * scale);
    std::uint32_t pixel_height = platform::device_pixels(static_cast<float>(page_height) * scale);
    // Checked before the bitmap is allocated; the 64-bit product cannot wrap.
    if (pixel_height > MaxPageImageHeight || std::uint64_t(pixel_width) * pixel_height > MaxPageImagePixels)
        return fail(platform::png_too_tall_error());

    CapturedPage page;
    page.image.width = pixel_width;
    page.image.height = pixel_height;
    page.image.rgba.assign(std::size_t(pixel_width) * pixel_height * 4, '\0');
    paste_rows(page.image, first.picture, 0);
    // A page of 6000 CSS pixels with stretches of 2730 at scale 1.5 is captured at 0, 2730 and
    // 5460 (the last 540 high) and pasted at rows 0, 4095 and 8190 of 9000.
    for (std::uint32_t at = stretch; at < page_height; at += stretch) {
        std::uint32_t height = std::min(page_height - at, stretch);
        auto next = TRY(capture_stretch(capturer, html, width, scale, platform::CaptureClip { at, width, height }));
        paste_rows(page.image, next.picture, platform::device_pixels(static_cast<float>(at) * scale));
        // Another step would wrap `at` round to a small value and the loop would start over.
        if (at > std::numeric_limits<std::uint32_t>::max() - stretch)
            break;
    }
    page.blocks = std::move(first.layout.blocks);
    page.width = first.layout.width;
    page.height = first.layout.height;
    return page;
}

}

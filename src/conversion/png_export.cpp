/*
 * Renders a page to pixels and encodes them as PNG; a failed capture returns before the encoder
 * runs.
 */
#include "conversion/png_export.h"

#include "assets/png_writer.h"
#include "conversion/page_capture.h"

namespace kavelu::conversion {

Result<std::string> export_png(platform::PageCapturer& capturer, const std::string& page, std::uint32_t width,
                               float scale)
{
    auto captured = TRY(capture_page_png(capturer, page, width, scale));
    return assets::encode_rgba_png(captured.image.width, captured.image.height, captured.image.rgba,
                                   assets::RowFilter::Adaptive);
}

std::string png_page(std::string page)
{
    // Matches the bare tag only: a page whose body tag carries attributes is returned unchanged.
    auto at = page.find("<body>");
    if (at != std::string::npos)
        page.insert(at, PngPageStyle);
    return page;
}

}

/*
 * Draws a text-only PDF in memory with cairo, one page per entry of the given sizes. Each page
 * gets its number and the page count centred near the bottom, and cairo hands the finished bytes
 * to a callback that gathers them in one string. That string is returned only if the surface
 * reports success at the end.
 */
#include "conversion/pdf/page_numbers.h"

#include <algorithm>

#include <cairo-pdf.h>
#include <cairo.h>

namespace kavelu::conversion {

namespace {

constexpr double PageNumberSize = 9;

// Cairo calls this repeatedly with successive pieces of the file; `closure` is the string in
// page_number_layer, which must outlive the surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// "N / M" with half-em spaces round the slash: wide enough that a reader of the text
// takes them as spaces too.
void draw_page_number(cairo_t* cairo, const PageNumberLook& look, std::size_t number, std::size_t count, double width,
                      double height)
{
    std::string parts[] = { std::to_string(number), "/", std::to_string(count) };
    cairo_save(cairo);
    cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo, PageNumberSize);
    double advances[3];
    // Starts at one em for the two half-em gaps, 4.5 pt each, so that centring counts them.
    double total = PageNumberSize;
    for (int i = 0; i < 3; ++i) {
        cairo_text_extents_t extents;
        cairo_text_extents(cairo, parts[i].c_str(), &extents);
        advances[i] = extents.x_advance;
        total += extents.x_advance;
    }
    cairo_set_source_rgb(cairo, look.ink[0], look.ink[1], look.ink[2]);
    // Cairo's y grows downwards. A 56.69 pt margin puts the baseline 25.3 pt above the page's
    // edge; margins under 12 pt get the floor of 3 pt.
    double baseline = height - std::max(look.bottom_margin_pt / 2 - PageNumberSize / 3, PageNumberSize / 3);
    double x = (width - total) / 2;
    for (int i = 0; i < 3; ++i) {
        cairo_move_to(cairo, x, baseline);
        cairo_show_text(cairo, parts[i].c_str());
        x += advances[i] + PageNumberSize / 2;
    }
    cairo_restore(cairo);
}

}

Result<std::string> page_number_layer(const std::vector<std::pair<double, double>>& sizes, const PageNumberLook& look)
{
    std::string bytes;
    double first_width = sizes.empty() ? 595 : sizes.front().first;
    double first_height = sizes.empty() ? 842 : sizes.front().second;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, first_width, first_height);
    cairo_t* cairo = cairo_create(surface);
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        auto [width, height] = sizes[index];
        // Must precede any drawing on the page, since cairo fixes a page's size from then on.
        cairo_pdf_surface_set_size(surface, width, height);
        draw_page_number(cairo, look, index + 1, sizes.size(), width, height);
        cairo_show_page(cairo);
    }
    cairo_destroy(cairo);
    // Finishing writes out the rest of the document through append_bytes, so the status is read
    // after it, and before the surface is destroyed.
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(Error::localized(LocalizedMessage("backend.failed")
                                         .message_with_str("subject", "PDF")
                                         .message_with_error_detail(cairo_status_to_string(status))));
    return bytes;
}

}

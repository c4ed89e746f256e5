#pragma once

#include <cstdint>
#include <string>

namespace kavelu::publish {

/// What the bottom band of every page of a long image shows.
struct LongImageMarks {
    /// The watermark, already HTML-escaped.
    std::string watermark_html;
    bool page_numbers { false };
    std::uint32_t page_count { 0 };
};

/// Appends page `page`'s band row to the long image's HTML: a `div` of class "row"
/// holding "page / count" when page numbers are shown (else nothing), drawn at the
/// band's centre, and the watermark in a `span` of class "mark", drawn at its right.
void long_image_mark_row(std::uint32_t page, const LongImageMarks& marks, std::string& html);

}

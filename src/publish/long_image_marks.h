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
/// holding the watermark and, in a `span` of class "mark", "page / count" when page
/// numbers are shown (else nothing).
void long_image_mark_row(std::uint32_t page, const LongImageMarks& marks, std::string& html);

}

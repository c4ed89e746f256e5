/*
 * Appends one band row to the caller's HTML, keeping the number span even when empty so the
 * watermark is always the second span.
 */
#include "publish/long_image_marks.h"

namespace kavelu::publish {

void long_image_mark_row(std::uint32_t page, const LongImageMarks& marks, std::string& html)
{
    html += "<div class=\"row\"><span>";
    if (marks.page_numbers) {
        html += std::to_string(page);
        html += " / ";
        html += std::to_string(marks.page_count);
    }
    html += "</span><span class=\"mark\">";
    html += marks.watermark_html;
    html += "</span></div>";
}

}

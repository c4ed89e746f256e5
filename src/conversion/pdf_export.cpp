/*
 * Prepares the HTML page a PDF is printed from and gathers what is added to the PDF afterwards.
 * Styles are spliced in as text in front of the first closing body tag. A mark's number follows
 * from its place in the targets, so marking the page and finishing the PDF must work from the same
 * PdfTargets.
 */
#include "conversion/pdf_export.h"

#include "base/ascii.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

// "#rgb" or "#rrggbb" into the three channels; other colours leave them alone.
void read_hex_colour(std::string_view text, double (&ink)[3])
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if ((text.size() != 4 && text.size() != 7) || text[0] != '#')
        return;
    // The channels are collected apart, so a bad digit in a later one leaves the ink wholly
    // unchanged.
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        // In the short form a digit stands for both halves of its channel: "8" becomes 0x88, which
        // is 136.
        int high = text.size() == 4 ? ascii_hex_value(text[1 + i]) : ascii_hex_value(text[1 + 2 * i]);
        int low = text.size() == 4 ? high : ascii_hex_value(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            return;
        channels[i] = high * 16 + low;
    }
    for (int i = 0; i < 3; ++i)
        ink[i] = channels[i] / 255.0;
}

}

std::string pdf_page(std::string page, bool break_before_h1)
{
    auto at = page.find("</body>");
    if (at == std::string::npos)
        return page;
    std::string style = "<style>";
    if (break_before_h1)
        style += HeadingBreakRule;
    style += "</style>";
    page.insert(at, style);
    return page;
}

PdfFinishing pdf_finishing_for(const ConversionModel& model, std::string_view page,
                               const std::map<std::string, std::string>& palette, bool page_numbers, bool bookmarks,
                               double margin_mm, std::string lang, std::string fallback_title)
{
    PdfFinishing finishing;
    finishing.page_numbers = page_numbers;
    finishing.bookmarks = bookmarks;
    // Must come before the targets are sought, since the heading ids are passed to that search.
    collect_headings(model, finishing.headings);
    std::vector<std::string> ids;
    for (const auto& heading : finishing.headings)
        ids.push_back(heading.id);
    finishing.targets = pdf_targets_of_page(page, ids);
    finishing.title = export_title(model, fallback_title);
    finishing.lang = std::move(lang);
    if (auto ink = palette.find("ink-faint"); ink != palette.end())
        read_hex_colour(ink->second, finishing.look.ink);
    // Millimetres to points, at 72 points and 25.4 mm to the inch: 20 mm is about 56.7 points.
    finishing.look.bottom_margin_pt = margin_mm * 72 / 25.4;
    return finishing;
}

std::string pdf_page_with_marks(std::string page, const PdfTargets& targets)
{
    // Done before the closing tag is looked for, because the added spans shift the positions
    // behind them.
    if (targets.joiners)
        page = mark_page_joiners(page);
    auto at = page.find("</body>");
    if (at == std::string::npos || targets.count() == 0)
        return page;
    page.insert(at, "<style>" + pdf_mark_style(targets) + "</style>");
    return page;
}

}

/*
 * Turns the printed bytes into the finished PDF by running the steps of PrintedPdf in a fixed
 * order. The marks taken from the pages are numbered with anchors first and links after them. The
 * anchors' rectangles become a map from name to place, and that map decides which headings and
 * internal links are kept. The outer function turns exceptions into an error Result.
 */
#include "conversion/pdf/pdf_finish.h"

#include <exception>
#include <map>

#include "base/utf8.h"
#include "conversion/pdf/pdf_document.h"

namespace kavelu::conversion {

namespace {

Error pdf_failed(std::string detail)
{
    return Error::localized(
        LocalizedMessage("backend.failed").message_with_str("subject", "PDF").message_with_error_detail(std::move(detail)));
}

// A URI action's address in seven-bit ASCII: other bytes and spaces percent-encoded.
std::string ascii_address(std::string_view address)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : address) {
        unsigned char u = static_cast<unsigned char>(c);
        // The unsigned value matters: a negative char would index outside Hex. The UTF-8 bytes C3
        // A9 become %C3%A9, while a percent sign passes unchanged, so an encoded address is not
        // encoded twice.
        if (u <= 0x20 || u >= 0x7f) {
            out += '%';
            out += Hex[u >> 4];
            out += Hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Each anchor's place: the top left of the first piece its mark was drawn in.
std::map<std::string, PdfPlace> anchor_places(const PdfTargets& targets, const std::vector<std::vector<PdfRect>>& marks)
{
    // The map's order is the byte order that add_destinations needs.
    std::map<std::string, PdfPlace> places;
    for (std::size_t i = 0; i < targets.anchors.size() && i < marks.size(); ++i) {
        // An anchor that was not drawn gets no place, which later drops the headings and links
        // leading to it.
        if (marks[i].empty())
            continue;
        const PdfRect& first = marks[i].front();
        places[targets.anchors[i]] = PdfPlace { first.page, first.left, first.top };
    }
    return places;
}

std::vector<PdfLinkArea> link_areas(const PdfTargets& targets, const std::vector<std::vector<PdfRect>>& marks,
                                    const std::map<std::string, PdfPlace>& places)
{
    std::vector<PdfLinkArea> links;
    for (std::size_t i = 0; i < targets.addresses.size(); ++i) {
        const std::string& address = targets.addresses[i];
        const std::string& destination = targets.destinations[i];
        // With three anchors, the first link's rectangles are at index 3.
        std::size_t mark = targets.anchors.size() + i;
        if (mark >= marks.size())
            break;
        bool anchor = !destination.empty();
        if (anchor && !places.contains(destination))
            continue;
        // A link broken over two lines has two rectangles and so becomes two annotations.
        for (const PdfRect& area : marks[mark])
            links.push_back(anchor ? PdfLinkArea { area, {}, destination } : PdfLinkArea { area, ascii_address(address), {} });
    }
    return links;
}

Result<std::string> finish(std::string_view printed, const PdfFinishing& finishing)
{
    PrintedPdf pdf(printed);
    if (pdf.page_count() == 0)
        return fail(pdf_failed("the PDF has no pages"));
    pdf.mend_fonts();
    auto marks = pdf.take_marks(static_cast<std::uint32_t>(finishing.targets.count()));
    auto places = anchor_places(finishing.targets, marks);
    pdf.add_destinations(std::vector<std::pair<std::string, PdfPlace>>(places.begin(), places.end()));
    if (finishing.bookmarks) {
        std::vector<PdfOutlineEntry> entries;
        for (const auto& heading : finishing.headings)
            if (places.contains(heading.id))
                entries.push_back({ text::utf8_lossy(heading.text), heading.level, heading.id });
        pdf.add_outline(entries);
    }
    pdf.add_links(link_areas(finishing.targets, marks, places));
    // The layer comes after mend_fonts, so its fonts are not touched by it. If the layer cannot be
    // made, TRY returns that error and no PDF is written.
    if (finishing.page_numbers)
        pdf.lay_over(TRY(page_number_layer(pdf.page_sizes(), finishing.look)));
    pdf.set_information(text::utf8_lossy(finishing.title), text::utf8_lossy(finishing.lang));
    return pdf.write();
}

}

Result<std::string> finish_pdf(std::string_view printed, const PdfFinishing& finishing)
{
    try {
        return finish(printed, finishing);
    } catch (const std::exception& failure) {
        return fail(pdf_failed(failure.what()));
    }
}

}

#pragma once

// Compiled as C++17 with the qpdf code it fronts (qpdf's own headers do not build as
// C++20 under clang), so this header holds nothing newer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/pdf/pdf_content_types.h"

namespace kavelu::conversion {

/// Where a destination leads: a page (from 0) and the top left corner to show.
struct PdfPlace {
    std::size_t page { 0 };
    double left { 0 };
    double top { 0 };
};

/// One outline entry: its title (UTF-8), depth (1 outermost) and the named destination
/// it opens.
struct PdfOutlineEntry {
    std::string title;
    int level { 1 };
    std::string destination;
};

/// One link annotation: the rectangle it covers and either a web or mail address or a
/// named destination.
struct PdfLinkArea {
    PdfRect area;
    std::string address;
    std::string destination;
};

/// A PDF the web engine printed, read with qpdf and changed only in its objects: its
/// pages keep their content but for the mark fills taken out. Every member throws
/// what qpdf throws (a `std::exception`).
class PrintedPdf {
public:
    explicit PrintedPdf(std::string_view bytes);
    ~PrintedPdf();
    PrintedPdf(const PrintedPdf&) = delete;
    PrintedPdf& operator=(const PrintedPdf&) = delete;

    std::size_t page_count();
    /// Each page's width and height in points.
    std::vector<std::pair<double, double>> page_sizes();
    /// `mend_pdf_fonts`.
    void mend_fonts();
    /// `rewrite_page_contents`: the rectangles of each mark, marks 1 to `count`.
    std::vector<std::vector<PdfRect>> take_marks(std::uint32_t count);
    /// A name tree of destinations, in byte order of their names.
    void add_destinations(const std::vector<std::pair<std::string, PdfPlace>>& places);
    /// The outline, nested by level, shown open, and the reader told to show it.
    void add_outline(const std::vector<PdfOutlineEntry>& entries);
    void add_links(const std::vector<PdfLinkArea>& links);
    /// The pages of `layer` (one per page) drawn over the pages, after their content
    /// and outside its graphic state.
    void lay_over(std::string_view layer);
    /// Title (none when empty) and Creator "Kavelu" in the information dictionary, the
    /// language in the catalog.
    void set_information(const std::string& title, const std::string& lang);
    std::string write();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}

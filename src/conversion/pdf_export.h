#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "conversion/model/model.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

/// Each chapter but the first starts a page.
inline constexpr std::string_view HeadingBreakRule = "article>h1:not(:first-child){break-before:page}";

/// The page a PDF is printed from: "<style>", the heading break rule when asked for,
/// "</style>" put in front of the first "</body>" (a page without one is left as it is).
std::string pdf_page(std::string page, bool break_before_h1);

/// A link of the document as the PDF carries it: a web or mail address, or a heading
/// of the document (`anchor`, its id).
struct PdfLink {
    std::string text;
    std::string uri;
    std::string anchor;
};

/// What the second step adds to a printed PDF: page numbers, an outline of the
/// headings and the links (a printed page has none of its own).
struct PdfMarks {
    bool page_numbers { false };
    bool bookmarks { false };
    std::vector<HeadingRecord> headings;
    std::vector<PdfLink> links;
    /// The page numbers' colour, red, green and blue from 0 to 1.
    double ink[3] { 0.541, 0.573, 0.502 };
    /// The page's bottom margin in points: the page number stands in its middle.
    double bottom_margin_pt { 56.69 };
};

/// The marks of a model: its headings and its links to web or mail addresses and to
/// its own headings, with the palette's faint ink ("ink-faint", when it is a hex colour).
PdfMarks collect_pdf_marks(const ConversionModel& model, const std::map<std::string, std::string>& palette,
                           bool page_numbers, bool bookmarks, double margin_mm);

/// Whether the printed PDF needs the second step at all.
bool pdf_needs_rewrite(const PdfMarks& marks);

/// Draws every page of the PDF at `pdf_path` again onto a new PDF (text stays text),
/// with "N / M" in 9 pt at the bottom centre when asked for, the links over the texts
/// they were made of, and an outline of the headings, each to the page where its text
/// is found in order. "backend.failed" (subject "PDF") when the file cannot be read.
Result<std::string> rewrite_pdf(const std::string& pdf_path, const PdfMarks& marks);

}

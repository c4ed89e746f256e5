#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "conversion/model/walkers.h"
#include "conversion/pdf/page_numbers.h"
#include "conversion/pdf/pdf_targets.h"

namespace kavelu::conversion {

/// What finishing adds to the PDF the web engine printed, leaving its pages as they
/// were drawn: the information dictionary, the outline, the destinations of the
/// targets where their marks were drawn, the links, and the page numbers.
struct PdfFinishing {
    /// The information dictionary's Title; none when empty.
    std::string title;
    /// The catalog's language tag; none when empty.
    std::string lang;
    bool page_numbers { false };
    bool bookmarks { false };
    /// The outline's entries, in order; each leads to its heading's anchor.
    std::vector<HeadingRecord> headings;
    PdfTargets targets;
    PageNumberLook look;
};

/// The printed PDF, finished: each target's mark fill taken out of its page and its
/// place made a destination named by its id; an outline of the headings to those
/// destinations when asked; a link annotation over each drawn piece of a link, to its
/// address or its anchor's destination; "N / M" laid over each page when asked; Title,
/// Creator "Kavelu" and the language. "backend.failed" (subject "PDF", the reader's
/// message) when the printed file cannot be read.
Result<std::string> finish_pdf(std::string_view printed, const PdfFinishing& finishing);

}

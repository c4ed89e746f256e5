#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "conversion/pdf/pdf_content_types.h"

namespace kavelu::conversion {

/// What one pass over every page's content found: for each mark number (from 1) the
/// rectangles filled in its colour, in drawing order.
struct PdfContentFound {
    std::vector<std::vector<PdfRect>> marks;
};

/// One pass over the content of every page and of the forms it draws: finds the mark
/// fills (`pdf_mark_number`) of numbers 1 to `mark_count` and takes them out (a mark
/// path is ended without painting). A text object of nothing begun in a mark's colour
/// is where the web engine drew a zero width non-joiner of the page (its marking span
/// is coloured so): the glyphs shown next are given an actual text that holds the
/// joiner beside their own, so a reader copies it. Throws what qpdf throws.
PdfContentFound rewrite_page_contents(QPDF& pdf, std::uint32_t mark_count);

/// Reads the content of every page, of the forms, soft masks and tiling patterns it
/// draws and of its annotations' appearances, and hands over each string a text
/// operator shows with the font it shows it in (the font's object, as the resources
/// name it). False when some text is shown in no font the resources name: what is
/// drawn is not all known. Throws what qpdf throws.
bool each_shown_string(QPDF& pdf, const std::function<void(QPDFObjectHandle font, const std::string& codes)>& shown);

}

#pragma once

#include <map>
#include <string>
#include <string_view>

#include "conversion/model/model.h"
#include "conversion/pdf/pdf_finish.h"

namespace kavelu::conversion {

/// Each chapter but the first starts a page.
inline constexpr std::string_view HeadingBreakRule = "article>h1:not(:first-child){break-before:page}";

/// The page a PDF is printed from: "<style>", the heading break rule when asked for,
/// "</style>" put in front of the first "</body>" (a page without one is left as it is).
std::string pdf_page(std::string page, bool break_before_h1);

/// What finishing adds to the PDF printed from `page`: its headings and targets, the
/// title (the first heading's text, else `fallback_title`), the language, and the page
/// numbers in the palette's faint ink ("ink-faint", when it is a hex colour) in the
/// middle of the bottom margin.
PdfFinishing pdf_finishing_for(const ConversionModel& model, std::string_view page,
                               const std::map<std::string, std::string>& palette, bool page_numbers, bool bookmarks,
                               double margin_mm, std::string lang, std::string fallback_title);

/// The page with the targets' marks put in front of its first "</body>", its zero
/// width non-joiners in their marking spans when it has any.
std::string pdf_page_with_marks(std::string page, const PdfTargets& targets);

}

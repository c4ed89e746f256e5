#pragma once

#include <string_view>

#include "conversion/languages/autospace.h"
#include "conversion/languages/emphasis_marks.h"
#include "conversion/model/model.h"
#include "conversion/superscript/superscript.h"

namespace kavelu::conversion {

// The language-driven passes of model assembly, each behind the switch that model
// assembly gives it. Autospace, emphasis marks and superscripts come from their own
// modules under the names model assembly calls; those below adapt the others.

/// Soft hyphens by the language's patterns, outside headings, tables and links.
void hyphenate_model(ConversionModel& model, std::string_view lang);
/// The language's quotes, dashes and marks, for a language with quotation rules;
/// Spanish inverted marks only when `inverted_marks` and the language both ask.
void typeset_model(ConversionModel& model, std::string_view lang, bool inverted_marks);
/// Ruby notation as markup (`html`) or as base and reading, for a language with ruby.
ConversionModel apply_language_ruby(ConversionModel model, std::string_view lang, bool html);
/// A zero-width space before every Thai word.
void break_thai_words(ConversionModel& model);
/// Every run of one or two ASCII digits in text as an inline `<span class="tcy">`,
/// which vertical lines set upright across the line; longer runs, and all that code
/// blocks, HTML blocks, tables, images and metadata blocks hold, stay as they are.
ConversionModel split_digit_runs(ConversionModel model);

/// Whether the language may be set in vertical lines.
bool language_allows_vertical(std::string_view lang);

}

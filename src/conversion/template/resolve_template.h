#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/template/date_line.h"
#include "conversion/template/template_record.h"

namespace kavelu::conversion {

/// The tags for Word's language attribute, one per script class.
struct WordLanguages {
    std::optional<std::string> latin;
    std::optional<std::string> east_asia;
    std::optional<std::string> complex;
};

/// The effective layout of one DOCX or HWPX export: lengths in twips, sizes in
/// half-points, every text its own copy.
struct ResolvedTemplate {
    bool exact_line = false;
    /// The pitch in points when `exact_line`, else a multiple of single spacing.
    double line_spacing = 17.0 / 12.0;
    std::optional<HeadingStyle> title;
    std::vector<HeadingStyle> headings;
    std::vector<std::pair<std::string, std::string>> numbering;
    /// Every font name the export uses, once each, with its alternate (empty when none).
    std::vector<std::pair<std::string, std::string>> font_table;
    std::string digits = "latn";
    WordLanguages word_languages;
    Fonts body_fonts;
    Fonts heading_fonts;
    Fonts title_fonts;
    Fonts code_fonts;
    std::optional<std::string> page_number_format;
    std::uint32_t page_number_from = 1;
    PageEdge page_number_at = PageEdge::Bottom;
    Align page_number_align = Align::Center;
    std::optional<std::string> date_text;
    Align date_align = Align::Start;
    bool date_italic = false;
    std::optional<std::int32_t> first_line_indent;
    std::int32_t page_width = 0;
    std::int32_t page_height = 0;
    std::int32_t margin_top = 0;
    std::int32_t margin_right = 0;
    std::int32_t margin_bottom = 0;
    std::int32_t margin_left = 0;
    std::uint64_t size_half_points = 24;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> heading_space;
    std::uint32_t space_after = 160;
    bool rtl = false;
    Align align = Align::Start;
};

/// The size of a heading of `level` (1 to 6; others taken as the nearest) when its
/// style names none: the body size scaled by 2, 5/3, 4/3, 7/6, 13/12 and 1, in half
/// points, the largest value where that would overflow.
std::uint64_t default_heading_half_points(const ResolvedTemplate& resolved, unsigned level);

/// Lays the template (or none) over the default Word template's entry for the
/// export's language tag and writes the date line from the front-matter date. Pure;
/// never fails.
ResolvedTemplate resolve_export_template(std::string_view lang, const Template* chosen, std::optional<std::string_view> date);

/// The same with the date rules given instead of taken from the language table.
ResolvedTemplate resolve_export_template(std::string_view lang, const Template* chosen, std::optional<std::string_view> date,
                                         const DateRules& rules);

/// The date rules of a language tag as the typography table gives them; "latn",
/// "gregory" and not day-first for a tag it does not know.
DateRules language_date_rules(std::string_view lang);

/// Script by script, the first record's name where it has one, else the second's.
Fonts merge_font_sets(const Fonts& over, const Fonts& under);

/// Conversions to the DOCX and HWPX units: to the nearest whole number, halves away
/// from zero, saturated at the type's bounds; not a number gives 0.
std::int32_t rounded_i32(double value);
std::uint32_t rounded_u32(double value);
std::uint64_t rounded_u64(double value);

}

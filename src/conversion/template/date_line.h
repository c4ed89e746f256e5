#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "conversion/template/template_record.h"

namespace kavelu::conversion {

/// What a date line takes from the typography rules of the document's language.
struct DateRules {
    /// "latn", "arab", "arabext", "thai" …
    std::string digits = "latn";
    /// "gregory", "buddhist" or "islamic-umalqura".
    std::string calendar = "gregory";
    bool day_first = false;
};

/// A front-matter date read as YYYY-MM-DD: white space and quotation marks around it
/// are dropped, and only its first ten bytes are read (a time or zone after them is
/// ignored). The day is not checked against the month's length.
struct FrontMatterDate {
    std::int32_t year = 0;
    std::uint32_t month = 1;
    std::uint32_t day = 1;
};
std::optional<FrontMatterDate> read_front_matter_date(std::string_view text);

/// The finished date line of `style` for a front-matter date, or none when the date
/// does not read.
std::optional<std::string> format_date_line(const DateStyle& style, std::string_view date, const DateRules& rules);

/// `text` with the Hijri year mark appended: a space, U+0647 and U+0640.
std::string push_hijri_suffix(std::string text);

/// ASCII digits written in the digit system `digits` ("arab", "arabext", "thai");
/// other systems leave the text as it is.
std::string localize_digits(std::string text, std::string_view digits);

}

/*
 * Passes the page builder the shared language style sheet, and looks up a tag's digits, giving
 * none for an unknown tag.
 */
#include "conversion/html/page_languages.h"

#include "conversion/html/language_fonts.h"
#include "conversion/languages/language_rules.h"

namespace kavelu::conversion {

std::string_view page_language_sheet()
{
    return language_fonts();
}

std::optional<std::string> page_language_digits(std::string_view lang)
{
    auto rules = language_rules(lang);
    if (!rules || rules->digits.empty() || rules->digits == "latn")
        return std::nullopt;
    return rules->digits;
}

}

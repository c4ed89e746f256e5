#include "conversion/template/template_record.h"

#include <cstdio>
#include <cstdlib>

namespace kavelu::conversion {

json::Expected<Template> read_export_template(std::string_view text)
{
    // Only the object form or the array of values in declared order is a template;
    // the reader refuses every other kind of value at its first byte.
    return records::read_text<Template>(text);
}

json::Expected<HeadingStyle> read_template_text_style(std::string_view text) { return records::read_text<HeadingStyle>(text); }
json::Expected<Fonts> read_fonts(std::string_view text) { return records::read_text<Fonts>(text); }
json::Expected<FontSet> read_font_set(std::string_view text) { return records::read_text<FontSet>(text); }
json::Expected<Align> read_align(std::string_view text) { return records::read_text<Align>(text); }
json::Expected<PageNumbers> read_page_numbers(std::string_view text) { return records::read_text<PageNumbers>(text); }
json::Expected<DateStyle> read_date_style(std::string_view text) { return records::read_text<DateStyle>(text); }

void stop_on_builtin_table(std::string_view message, std::string_view detail)
{
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
    std::abort();
}

}

// A document's front-matter date over outside bytes, through every built-in
// template and the three calendars: never a crash, and a date line is always UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "conversion/template/builtin_templates.h"
#include "conversion/template/date_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavelu::conversion;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!kavelu::text::is_valid_utf8(text))
        return 0;
    static const DateRules rules[] = { {}, { "thai", "buddhist", true }, { "arab", "islamic-umalqura", false } };
    for (const auto& t : export_templates()) {
        if (!t.date)
            continue;
        for (const auto& r : rules) {
            auto line = format_date_line(*t.date, text, r);
            if (line && !kavelu::text::is_valid_utf8(*line))
                std::abort();
        }
    }
    return 0;
}

// Typographic punctuation over any text in every language of the built-in table,
// the inverted-marks switch on and off: it never fails, its replacements are
// ascending, apart, inside the text and never empty, and an address test never
// reaches past the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "conversion/html/typeset.h"
#include "conversion/languages/language_table.h"

#include "fuzz_checks.h"

using namespace kavelu;
using namespace kavelu::fuzzing;
using namespace kavelu::conversion;

namespace {

// Every language of the table with each of its regions and scripts, resolved once.
const std::vector<TypesetRules>& every_language()
{
    static const std::vector<TypesetRules> all = [] {
        std::vector<std::string> tags;
        for (const auto& [key, entry] : language_table().languages().items()) {
            tags.push_back(key);
            for (const char* nested : { "regions", "scripts" })
                if (auto it = entry.find(nested); it != entry.end() && it->is_object())
                    for (const auto& [sub, _] : it->items())
                        tags.push_back(key + "-" + sub);
        }
        std::vector<TypesetRules> out;
        for (const auto& tag : tags)
            if (auto rules = typeset_rules(tag))
                out.push_back(std::move(*rules));
        return out;
    }();
    return all;
}

void check_runs(const std::vector<TextEdit>& runs, size_t length)
{
    size_t taken = 0;
    for (const auto& r : runs) {
        if (r.start < taken || r.end <= r.start || r.end > length)
            fault("a run lies outside the text, is empty, or overlaps the one ahead of it");
        if (r.text.empty())
            fault("a run shows nothing");
        for (char32_t c : r.text)
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                fault("a run shows something that is no Unicode scalar value");
        taken = r.end;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8 * 1024)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!text::is_valid_utf8(bytes))
        return 0;
    std::u32string chars = to_u32(bytes);
    for (size_t at = 0; at <= chars.size() + 1; ++at)
        if (starts_address(chars.data(), chars.size(), at) > chars.size() - std::min(at, chars.size()))
            fault("an address reaches past the text");
    for (const auto& rules : every_language())
        for (bool inverted : { false, true })
            check_runs(typeset(chars, rules.rules, inverted), chars.size());
    return 0;
}

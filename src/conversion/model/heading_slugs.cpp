#include "conversion/model/heading_slugs.h"

#include <unordered_map>

#include "conversion/model/patterns.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

std::string heading_slug(std::string_view text)
{
    std::string lower = unicode_lower(text);
    // The pattern matches one character at a time with no backtracking, so no match
    // limit can be met; the lower-cased text is kept should one ever be.
    auto kept = slug_pattern().replace_all(lower, "");
    std::string out = kept ? std::move(*kept) : std::move(lower);
    for (char& c : out)
        if (c == ' ')
            c = '-';
    return out;
}

std::vector<std::string> unique_heading_slugs(const std::vector<std::string>& texts)
{
    std::unordered_map<std::string, uint64_t> counts;
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts) {
        std::string base = heading_slug(text);
        std::string candidate = base;
        while (counts.contains(candidate)) {
            uint64_t n = ++counts[base];
            candidate = base + "-" + std::to_string(n);
        }
        counts.emplace(candidate, 0);
        out.push_back(std::move(candidate));
    }
    return out;
}

}

#include "conversion/model/heading_slugs.h"

#include <unordered_map>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

bool kept_in_slug(char32_t c)
{
    if (c == U' ' || c == U'-')
        return true;
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
    auto mask = U_GET_GC_MASK(UChar32(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_PC_MASK)) != 0;
}

}

std::string heading_slug(std::string_view text)
{
    std::string lower = unicode_lower(text);
    std::string out;
    out.reserve(lower.size());
    for (size_t i = 0; i < lower.size();) {
        auto d = text::decode_utf8_at(lower, i);
        if (d.scalar == U' ')
            out += '-';
        else if (kept_in_slug(d.scalar))
            out.append(lower, i, d.length);
        i += d.length;
    }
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

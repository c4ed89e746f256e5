#pragma once

#include <cstdint>
#include <string_view>

namespace kavelu::text {

/// What a stretch of UTF-8 text measures in every unit the engine converts between.
/// Summaries of neighbouring stretches combine with `+`; a CR ending one stretch and
/// an LF starting the next are one line break, so the combination is exact wherever
/// the text is cut (as long as the cut falls between whole characters).
struct TextSummary {
    std::uint64_t bytes = 0;
    std::uint64_t chars = 0;
    std::uint64_t utf16 = 0;
    /// Line breaks: LF, VT, FF, CR, CR LF (one break), U+0085, U+2028, U+2029. The two
    /// flags share its word: a rope keeps a summary per chunk and per child, so these
    /// 32 bytes are a good part of what a large text costs beyond its own bytes.
    std::uint64_t breaks : 62 = 0;
    std::uint64_t starts_with_lf : 1 = 0;
    std::uint64_t ends_with_cr : 1 = 0;

    friend TextSummary operator+(const TextSummary& a, const TextSummary& b)
    {
        if (a.bytes == 0)
            return b;
        if (b.bytes == 0)
            return a;
        TextSummary sum;
        sum.bytes = a.bytes + b.bytes;
        sum.chars = a.chars + b.chars;
        sum.utf16 = a.utf16 + b.utf16;
        sum.breaks = a.breaks + b.breaks - (a.ends_with_cr && b.starts_with_lf ? 1 : 0);
        sum.starts_with_lf = a.starts_with_lf;
        sum.ends_with_cr = b.ends_with_cr;
        return sum;
    }
    TextSummary& operator+=(const TextSummary& other) { return *this = *this + other; }
    bool operator==(const TextSummary&) const = default;
};
static_assert(sizeof(TextSummary) == 32);

/// Measures well-formed UTF-8 in one pass.
TextSummary summarize_text(std::string_view utf8);

/// Whether the scalar value is one of the line breaks of `TextSummary`.
constexpr bool is_line_break(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}

#include "text/text_summary.h"

#include <cstring>

namespace kavelu::text {

TextSummary summarize_text(std::string_view utf8)
{
    TextSummary summary;
    auto const* p = reinterpret_cast<unsigned char const*>(utf8.data());
    std::size_t n = utf8.size();
    summary.bytes = n;
    if (n == 0)
        return summary;
    // Counting loops kept free of branches so the compiler can vectorise them:
    // continuation bytes are not characters, lead bytes of four are two units.
    std::uint64_t continuations = 0, astral = 0, controls = 0, crlf = 0, wide_breaks = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        continuations += (c & 0xC0) == 0x80;
        astral += c >= 0xF0;
        controls += static_cast<unsigned char>(c - 0x0A) <= 3;
    }
    for (std::size_t i = 1; i < n; ++i)
        crlf += (p[i] == '\n') & (p[i - 1] == '\r');
    // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9: found from
    // their rare lead bytes.
    if (continuations > 0) {
        for (auto const* at = static_cast<unsigned char const*>(std::memchr(p, 0xC2, n)); at && at + 1 < p + n;
             at = static_cast<unsigned char const*>(std::memchr(at + 1, 0xC2, static_cast<std::size_t>(p + n - at - 1))))
            wide_breaks += at[1] == 0x85;
        for (auto const* at = static_cast<unsigned char const*>(std::memchr(p, 0xE2, n)); at && at + 2 < p + n;
             at = static_cast<unsigned char const*>(std::memchr(at + 1, 0xE2, static_cast<std::size_t>(p + n - at - 1))))
            wide_breaks += at[1] == 0x80 && (at[2] == 0xA8 || at[2] == 0xA9);
    }
    summary.chars = n - continuations;
    summary.utf16 = summary.chars + astral;
    summary.breaks = controls - crlf + wide_breaks;
    summary.starts_with_lf = p[0] == '\n';
    summary.ends_with_cr = p[n - 1] == '\r';
    return summary;
}

}

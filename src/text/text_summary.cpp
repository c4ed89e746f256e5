#include "text/text_summary.h"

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
    // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    for (std::size_t i = 1; i < n; ++i) {
        unsigned char c = p[i];
        if ((c == 0x85 || c == 0xA8 || c == 0xA9)) {
            if (c == 0x85 && p[i - 1] == 0xC2)
                ++wide_breaks;
            else if (c != 0x85 && i >= 2 && p[i - 1] == 0x80 && p[i - 2] == 0xE2)
                ++wide_breaks;
        }
    }
    summary.chars = n - continuations;
    summary.utf16 = summary.chars + astral;
    summary.breaks = controls - crlf + wide_breaks;
    summary.starts_with_lf = p[0] == '\n';
    summary.ends_with_cr = p[n - 1] == '\r';
    return summary;
}

}

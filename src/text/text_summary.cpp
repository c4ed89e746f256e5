#include "text/text_summary.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavelu::text {

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;

// Whether any of the eight bytes is below n (n at most 128).
// The number of bytes whose high bit is set in a word holding nothing but high bits.
constexpr std::uint64_t count_high_bits(std::uint64_t highs) { return ((highs >> 7) * Ones) >> 56; }

constexpr bool has_byte_below(std::uint64_t x, unsigned n) { return ((x - Ones * n) & ~x & Highs) != 0; }

// The number of bits set in a sixteen-bit mask.
constexpr unsigned bit_count16(unsigned mask)
{
    mask = mask - ((mask >> 1) & 0x5555);
    mask = (mask & 0x3333) + ((mask >> 2) & 0x3333);
    mask = (mask + (mask >> 4)) & 0x0F0F;
    return (mask + (mask >> 8)) & 0x1F;
}

}

TextSummary summarize_text(std::string_view utf8)
{
    auto const* p = reinterpret_cast<unsigned char const*>(utf8.data());
    std::size_t n = utf8.size();
    TextSummary summary;
    summary.bytes = n;
    if (n == 0)
        return summary;
    // Eight bytes at a time: continuation bytes (10xxxxxx) are no characters, lead
    // bytes of four (11110xxx) make two UTF-16 units; only words holding a byte below
    // 0x0E are looked at byte by byte for line breaks.
    std::uint64_t continuations = 0, astral = 0, breaks = 0;
    unsigned char previous = 0;
    std::size_t i = 0;
    auto one_byte = [&](unsigned char c) {
        continuations += (c & 0xC0) == 0x80;
        astral += c >= 0xF0;
        breaks += static_cast<unsigned char>(c - 0x0A) <= 3 && !(c == '\n' && previous == '\r');
        previous = c;
    };
#if defined(__SSE2__)
    // Sixteen at a time the same way, where SSE2 is there.
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        auto splat = [](int byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
        continuations += bit_count16(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, splat(0xC0)), splat(0x80))));
        // As signed bytes, 0xF0-0xFF are -16 to -1 and the ASCII ones lie above -1.
        if (unsigned four = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, splat(0xEF)), _mm_cmplt_epi8(x, _mm_setzero_si128()))))
            astral += bit_count16(four);
        // LF, VT, FF and CR, less each LF right after a CR (the one before the block too).
        if (unsigned ends = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, splat(0x09)), _mm_cmplt_epi8(x, splat(0x0E))))) {
            unsigned lf = _mm_movemask_epi8(_mm_cmpeq_epi8(x, splat('\n')));
            unsigned cr = _mm_movemask_epi8(_mm_cmpeq_epi8(x, splat('\r')));
            breaks += bit_count16(ends) - bit_count16(lf & ((cr << 1) | (previous == '\r' ? 1u : 0u)));
        }
        previous = p[i + 15];
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        continuations += count_high_bits(x & ~(x << 1) & Highs);
        astral += count_high_bits(x & (x << 1) & (x << 2) & (x << 3) & Highs);
        if (has_byte_below(x, 0x0E)) {
            for (std::size_t k = 0; k < 8; ++k) {
                unsigned char c = p[i + k];
                breaks += static_cast<unsigned char>(c - 0x0A) <= 3 && !(c == '\n' && previous == '\r');
                previous = c;
            }
        } else {
            previous = p[i + 7];
        }
    }
    for (; i < n; ++i)
        one_byte(p[i]);
    // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9: found from
    // their rare lead bytes.
    if (continuations > 0) {
        for (auto const* at = static_cast<unsigned char const*>(std::memchr(p, 0xC2, n)); at && at + 1 < p + n;
             at = static_cast<unsigned char const*>(std::memchr(at + 1, 0xC2, static_cast<std::size_t>(p + n - at - 1))))
            breaks += at[1] == 0x85;
        for (auto const* at = static_cast<unsigned char const*>(std::memchr(p, 0xE2, n)); at && at + 2 < p + n;
             at = static_cast<unsigned char const*>(std::memchr(at + 1, 0xE2, static_cast<std::size_t>(p + n - at - 1))))
            breaks += at[1] == 0x80 && (at[2] == 0xA8 || at[2] == 0xA9);
    }
    summary.chars = n - continuations;
    summary.utf16 = summary.chars + astral;
    summary.breaks = breaks;
    summary.starts_with_lf = p[0] == '\n';
    summary.ends_with_cr = p[n - 1] == '\r';
    return summary;
}

}

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavelu::text {

/// The counters read ASCII text this many bytes at a time, one bit a byte.
constexpr std::size_t AsciiWindowSize = 64;

/// Of the 64 bytes at `p`, the ASCII ones before the first that is not (`ascii` of
/// them): bit i is set in `letters` when byte i is a letter A-Z or a-z, in `digits` when
/// it is 0-9 and in `spaces` when it is white space (space, tab, LF, VT, FF, CR).
struct AsciiWindow {
    std::uint64_t letters = 0;
    std::uint64_t digits = 0;
    std::uint64_t spaces = 0;
    unsigned ascii = 0;
};

/// The set bits of a window. Without the population-count instruction (not in the
/// baseline x86-64 the engine is built for) std::popcount is a call into the compiler's
/// library; these few operations are quicker.
inline unsigned window_bits(std::uint64_t bits)
{
#if defined(__POPCNT__) || !defined(__x86_64__)
    return static_cast<unsigned>(std::popcount(bits));
#else
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((bits * 0x0101010101010101u) >> 56);
#endif
}

inline AsciiWindow ascii_window(const unsigned char* p)
{
    std::uint64_t high = 0, letters = 0, digits = 0, spaces = 0;
#if defined(__SSE2__)
    // x - low at most span, unsigned: x lies in [low, low + span].
    auto within = [](__m128i x, char low, char span) {
        __m128i offset = _mm_sub_epi8(x, _mm_set1_epi8(low));
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset);
    };
    auto bits = [](__m128i mask) { return std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(mask))); };
    for (unsigned i = 0; i < AsciiWindowSize / 16; ++i) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        high |= bits(bytes) << (16 * i);
        letters |= bits(within(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 25)) << (16 * i);
        digits |= bits(within(bytes, '0', 9)) << (16 * i);
        spaces |= bits(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), within(bytes, '\t', 4))) << (16 * i);
    }
#else
    for (unsigned i = 0; i < AsciiWindowSize; ++i) {
        unsigned char c = p[i];
        high |= std::uint64_t(c >> 7) << i;
        letters |= std::uint64_t(static_cast<unsigned char>((c | 0x20) - 'a') <= 25) << i;
        digits |= std::uint64_t(static_cast<unsigned char>(c - '0') <= 9) << i;
        spaces |= std::uint64_t(c == ' ' || static_cast<unsigned char>(c - '\t') <= 4) << i;
    }
#endif
    AsciiWindow window;
    window.ascii = high ? static_cast<unsigned>(std::countr_zero(high)) : unsigned(AsciiWindowSize);
    std::uint64_t kept = window.ascii == AsciiWindowSize ? ~std::uint64_t(0) : (std::uint64_t(1) << window.ascii) - 1;
    window.letters = letters & kept;
    window.digits = digits & kept;
    window.spaces = spaces & kept;
    return window;
}

}

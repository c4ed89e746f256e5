#include "text/word_count.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "text/ascii_window.h"
#include "text/thai_breaks.h"

namespace kavelu::text {

bool is_cjk_word_char(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x20000 && c <= 0x323AF);
}

bool is_wordy(char32_t c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    // Latin-1's letters, without ICU: all of U+00C0 to U+00FF but × and ÷.
    if (c >= 0xC0 && c <= 0xFF)
        return c != 0xD7 && c != 0xF7;
    auto scalar = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC))
        return true;
    auto type = u_charType(scalar);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// is_cjk_word_char for the characters of the Basic Multilingual Plane, one bit each.
constexpr auto BmpCjkWordBits = [] {
    std::array<std::uint64_t, 0x10000 / 64> bits {};
    constexpr char32_t Ranges[][2] = { { 0x3040, 0x30FF }, { 0x31F0, 0x31FF }, { 0x3400, 0x4DBF }, { 0x4E00, 0x9FFF },
                                       { 0xAC00, 0xD7A3 }, { 0xF900, 0xFAFF }, { 0xFF66, 0xFF9F } };
    for (auto const& range : Ranges)
        for (char32_t c = range[0]; c <= range[1]; ++c)
            bits[c >> 6] |= std::uint64_t(1) << (c & 63);
    return bits;
}();

inline bool is_bmp_cjk_word_char(char32_t c) { return (BmpCjkWordBits[c >> 6] >> (c & 63)) & 1; }

// For each ASCII byte: 0 white space, 1 letter or digit, 2 anything else.
constexpr auto AsciiKinds = [] {
    std::array<unsigned char, 128> kinds {};
    for (int c = 0; c < 128; ++c) {
        bool space = c == ' ' || (c >= 0x09 && c <= 0x0D);
        bool wordy = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        kinds[c] = space ? 0 : wordy ? 1 : 2;
    }
    return kinds;
}();

}

void WordCounter::flush_thai()
{
    if (m_thai.empty())
        return;
    m_counts.other += thai_word_breaks(m_thai, m_thai_preceded).size();
    m_thai.clear();
}

void WordCounter::feed_char(char32_t c)
{
    if (is_thai_letter(c)) {
        if (m_thai.empty())
            m_thai_preceded = m_previous_wordy;
        m_thai.push_back(c);
    } else if (!m_thai.empty()) {
        flush_thai();
    }
    bool cjk = c >= 0x3040 && is_cjk_word_char(c);
    if (cjk || is_white_space(c)) {
        if (m_in_run && m_run_wordy)
            ++m_counts.other;
        m_in_run = false;
        m_run_wordy = false;
        if (cjk)
            ++m_counts.cjk;
        // Every character of the CJK set but a few marks is a letter.
        m_previous_wordy = cjk;
        return;
    }
    bool wordy = is_wordy(c);
    m_in_run = true;
    m_run_wordy = m_run_wordy || wordy;
    m_previous_wordy = wordy;
}

std::size_t WordCounter::feed_ascii_window(const unsigned char* p)
{
    AsciiWindow window = ascii_window(p);
    std::uint64_t spaces = window.spaces, wordy = window.letters | window.digits;
    std::uint64_t marked = spaces | wordy, between = ~marked;
    // A space ends a word when the last white space or wordy character before it is a
    // wordy one (the run since the last space holds one), or, before any of them in
    // the window, when the run carried in is wordy. `after` marks the places right
    // after a wordy character; through the characters that are neither, the carry of
    // an addition takes each to the next marked place.
    std::uint64_t after = (wordy << 1) | std::uint64_t(m_run_wordy);
    std::uint64_t ends = (after & marked) | ((between + (after & between)) & marked);
    m_counts.other += window_bits(spaces & ends);
    // The run goes on wordy when its last marked character is wordy; with none, as it came.
    if (marked)
        m_run_wordy = (wordy >> (63 - std::countl_zero(marked))) & 1;
    unsigned last = window.ascii - 1;
    m_in_run = !((spaces >> last) & 1);
    m_previous_wordy = (wordy >> last) & 1;
    return window.ascii;
}

void WordCounter::feed(std::string_view utf8)
{
    auto const* p = reinterpret_cast<unsigned char const*>(utf8.data());
    std::size_t n = utf8.size();
    for (std::size_t at = 0; at < n;) {
        unsigned char c = p[at];
        if (c < 0x80 && m_thai.empty() && at + AsciiWindowSize <= n) {
            at += feed_ascii_window(p + at);
            continue;
        }
        if (c < 0x80 && m_thai.empty()) {
            // ASCII without a Thai run to end: the common case, kept free of branches.
            // A run holding a wordy character is necessarily open, so a space ends a
            // word exactly when the run so far is wordy.
            std::uint64_t other = m_counts.other;
            bool run_wordy = m_run_wordy, in_run = m_in_run, wordy = m_previous_wordy;
            for (; at < n && p[at] < 0x80; ++at) {
                unsigned char kind = AsciiKinds[p[at]];
                bool space = kind == 0;
                wordy = kind == 1;
                other += space & run_wordy;
                in_run = !space;
                run_wordy = !space && (run_wordy || wordy);
            }
            m_counts.other = other;
            m_run_wordy = run_wordy;
            m_in_run = in_run;
            m_previous_wordy = wordy;
            continue;
        }
        if (c >= 0xE0 && c <= 0xEF && at + 3 <= n && m_thai.empty()) {
            // A run of three-byte CJK letters, decoded as decode_utf8_at decodes
            // them: each is a word, and the first ends the run before it.
            auto scalar_at = [&](std::size_t i) {
                return (char32_t(p[i] & 0x0F) << 12) | (char32_t(p[i + 1] & 0x3F) << 6) | char32_t(p[i + 2] & 0x3F);
            };
            std::uint64_t letters = 0;
            while (at + 3 <= n && p[at] >= 0xE0 && p[at] <= 0xEF && is_bmp_cjk_word_char(scalar_at(at))) {
                ++letters;
                at += 3;
            }
            if (letters > 0) {
                if (m_in_run && m_run_wordy)
                    ++m_counts.other;
                m_in_run = false;
                m_run_wordy = false;
                m_counts.cjk += letters;
                m_previous_wordy = true;
                continue;
            }
            char32_t scalar = scalar_at(at);
            at += 3;
            feed_char(scalar);
            continue;
        }
        auto decoded = decode_utf8_at(utf8, at);
        at += decoded.length;
        feed_char(decoded.scalar);
    }
}

WordCounts WordCounter::finish()
{
    flush_thai();
    if (m_in_run && m_run_wordy)
        ++m_counts.other;
    m_in_run = false;
    m_run_wordy = false;
    WordCounts counts = m_counts;
    m_counts = {};
    return counts;
}

WordCounts word_boundaries(std::string_view utf8)
{
    WordCounter counter;
    counter.feed(utf8);
    return counter.finish();
}

WordCounts word_boundaries(const Rope& rope, std::uint64_t from_byte, std::uint64_t to_byte)
{
    WordCounter counter;
    rope.for_each_piece(from_byte, to_byte, [&](std::string_view piece) { counter.feed(piece); });
    return counter.finish();
}

namespace {

bool stops_widening(char32_t c) { return is_white_space(c) || is_cjk_word_char(c); }

// Text is fetched in windows of this many bytes around the edges being moved, so that
// a short word costs one look-up in the rope, not one a character.
constexpr std::uint64_t WidenWindow = 128;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes [from, to) of the rope, at most a window of them, copied into `out`: a
// window may begin or end inside a character.
std::string_view copy_window(const Rope& rope, std::uint64_t from, std::uint64_t to, const Rope::ChunkSpan& near, char (&out)[WidenWindow])
{
    std::size_t size = 0;
    rope.for_each_piece(from, to, near, [&](std::string_view piece) {
        std::memcpy(out + size, piece.data(), piece.size());
        size += piece.size();
    });
    return { out, size };
}

}

std::pair<std::uint64_t, std::uint64_t> widen_to_word_edges(const Rope& rope, std::uint64_t from, std::uint64_t to, const Rope::ChunkSpan& near)
{
    std::uint64_t length = rope.byte_length();
    from = rope.floor_to_char(std::min(from, length), near);
    to = std::max(from, rope.floor_to_char(std::min(to, length), near));
    char buffer[WidenWindow];
    // Backwards: the window ends at `from`; its first whole character starts at `first`.
    bool stopped = false;
    while (from > 0 && !stopped) {
        std::uint64_t start = from > WidenWindow ? from - WidenWindow : 0;
        std::string_view window = copy_window(rope, start, from, near, buffer);
        std::size_t first = 0;
        while (first < window.size() && is_continuation_byte(window[first]))
            ++first;
        std::size_t at = window.size();
        while (at > first) {
            std::size_t begin = at - 1;
            while (begin > first && is_continuation_byte(window[begin]))
                --begin;
            if (stops_widening(decode_utf8_at(window, begin).scalar)) {
                stopped = true;
                break;
            }
            at = begin;
        }
        from = start + at;
    }
    // Forwards: the window starts at `to`; a character its end cuts is left to the next.
    stopped = false;
    while (to < length && !stopped) {
        std::uint64_t end = std::min(length, to + WidenWindow);
        std::string_view window = copy_window(rope, to, end, near, buffer);
        std::size_t limit = window.size();
        if (end < length) {
            std::size_t lead = limit - 1;
            while (lead > 0 && is_continuation_byte(window[lead]))
                --lead;
            auto c = static_cast<unsigned char>(window[lead]);
            std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (lead + length > limit)
                limit = lead;
        }
        std::size_t at = 0;
        while (at < limit) {
            auto decoded = decode_utf8_at(window, at);
            if (stops_widening(decoded.scalar)) {
                stopped = true;
                break;
            }
            at += decoded.length;
        }
        to += at;
    }
    return { from, to };
}

}

#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kavelu::text {

namespace {

// How many bytes of a sequence starting at `at` are well-formed so far: the
// count of a whole valid sequence, or the length of the maximal ill-formed
// prefix (at least 1) with `complete` false.
std::size_t scan_sequence(std::string_view s, std::size_t at, bool& complete)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(at);
    complete = false;
    if (lead < 0x80) {
        complete = true;
        return 1;
    }
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    std::size_t i = at + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= s.size())
            return i - at;
        unsigned char c = byte(i);
        unsigned char lo = k == 0 ? low : 0x80;
        unsigned char hi = k == 0 ? high : 0xBF;
        if (c < lo || c > hi)
            return i - at;
    }
    complete = true;
    return need + 1;
}

// UTF-8 as a shift machine: each state is a bit offset, and the row of a byte
// holds, at each state's offset, the six-bit offset of the state that byte leads
// to. A state is the count of continuation bytes still due and, right after a
// lead byte, the range its second byte must fall in (no overlong form, no
// surrogate, nothing past U+10FFFF).
constexpr std::uint64_t Utf8Accept = 0, Utf8Error = 6;
constexpr std::uint64_t Utf8Tail1 = 12, Utf8Tail2 = 18, Utf8Tail3 = 24;
constexpr std::uint64_t Utf8AfterE0 = 30, Utf8AfterED = 36, Utf8AfterF0 = 42, Utf8AfterF4 = 48;

constexpr std::array<std::uint64_t, 256> utf8_rows()
{
    std::array<std::uint64_t, 256> rows {};
    for (unsigned b = 0; b < 256; ++b) {
        auto to = [&](std::uint64_t from, std::uint64_t next) { rows[b] |= next << from; };
        auto in = [&](unsigned low, unsigned high) { return b >= low && b <= high; };
        to(Utf8Accept, b < 0x80 ? Utf8Accept
                : in(0xC2, 0xDF) ? Utf8Tail1
                : b == 0xE0 ? Utf8AfterE0
                : b == 0xED ? Utf8AfterED
                : in(0xE1, 0xEF) ? Utf8Tail2
                : b == 0xF0 ? Utf8AfterF0
                : b == 0xF4 ? Utf8AfterF4
                : in(0xF1, 0xF3) ? Utf8Tail3
                : Utf8Error);
        to(Utf8Error, Utf8Error);
        to(Utf8Tail1, in(0x80, 0xBF) ? Utf8Accept : Utf8Error);
        to(Utf8Tail2, in(0x80, 0xBF) ? Utf8Tail1 : Utf8Error);
        to(Utf8Tail3, in(0x80, 0xBF) ? Utf8Tail2 : Utf8Error);
        to(Utf8AfterE0, in(0xA0, 0xBF) ? Utf8Tail1 : Utf8Error);
        to(Utf8AfterED, in(0x80, 0x9F) ? Utf8Tail1 : Utf8Error);
        to(Utf8AfterF0, in(0x90, 0xBF) ? Utf8Tail2 : Utf8Error);
        to(Utf8AfterF4, in(0x80, 0x8F) ? Utf8Tail2 : Utf8Error);
    }
    return rows;
}

constexpr auto Utf8Rows = utf8_rows();

// Whether the bytes, read on from `state`, end on a whole character: sixteen ASCII
// bytes a step where the text has them, elsewhere one table row and one shift a
// byte, with no branch on the byte.
bool valid_utf8_run(const unsigned char* p, std::size_t n, std::uint64_t state = Utf8Accept)
{
    std::size_t i = 0;
    while (i < n) {
        if ((state & 63) == Utf8Accept) {
            while (i + 16 <= n) {
                std::uint64_t first, second;
                std::memcpy(&first, p + i, 8);
                std::memcpy(&second, p + i + 8, 8);
                if ((first | second) & 0x8080808080808080ull)
                    break;
                i += 16;
            }
        }
        std::size_t const end = std::min(n, i + 16);
        for (; i < end; ++i)
            state = Utf8Rows[p[i]] >> (state & 63);
        if ((state & 63) == Utf8Error)
            return false;
    }
    return (state & 63) == Utf8Accept;
}

}

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at)
{
    if (at >= bytes.size())
        return 0;
    bool complete;
    std::size_t n = scan_sequence(bytes, at, complete);
    return complete ? n : 0;
}

bool is_valid_utf8(std::string_view bytes)
{
    // A long text is read as four stretches side by side, each cut where a character
    // starts: well-formed UTF-8 is exactly text whose every such stretch is, and four
    // independent chains of shifts run in the time of one.
    constexpr std::size_t Streams = 4, Step = 16;
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    std::size_t const n = bytes.size();
    if (n < 4096)
        return valid_utf8_run(p, n);
    std::array<std::size_t, Streams + 1> cut {};
    cut[Streams] = n;
    for (std::size_t k = 1; k < Streams; ++k) {
        std::size_t at = n / Streams * k;
        for (int back = 0; back < 3 && (p[at] & 0xC0) == 0x80; ++back)
            --at;
        // Four continuation bytes in a row start no character.
        if ((p[at] & 0xC0) == 0x80)
            return false;
        cut[k] = at;
    }
    std::array<std::size_t, Streams> at {};
    std::array<std::uint64_t, Streams> state {};
    for (std::size_t k = 0; k < Streams; ++k)
        at[k] = cut[k];
    std::size_t shortest = n;
    for (std::size_t k = 0; k < Streams; ++k)
        shortest = std::min(shortest, cut[k + 1] - cut[k]);
    for (std::size_t done = 0; done + Step <= shortest; done += Step) {
        for (std::size_t k = 0; k < Streams; ++k) {
            auto const* q = p + at[k];
            std::uint64_t first, second;
            std::memcpy(&first, q, 8);
            std::memcpy(&second, q + 8, 8);
            if ((state[k] & 63) != Utf8Accept || ((first | second) & 0x8080808080808080ull)) {
                auto s = state[k];
                for (std::size_t j = 0; j < Step; ++j)
                    s = Utf8Rows[q[j]] >> (s & 63);
                state[k] = s;
            }
            at[k] += Step;
        }
    }
    for (std::size_t k = 0; k < Streams; ++k) {
        if ((state[k] & 63) == Utf8Error || !valid_utf8_run(p + at[k], cut[k + 1] - at[k], state[k]))
            return false;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        bool complete;
        std::size_t n = scan_sequence(bytes, i, complete);
        if (complete)
            out.append(bytes.substr(i, n));
        else
            out.append("\xEF\xBF\xBD");
        i += n;
    }
    return out;
}

std::size_t valid_utf8_prefix(std::string_view bytes, bool& invalid)
{
    invalid = false;
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: the common case of Markdown.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        bool complete;
        std::size_t length = scan_sequence(bytes, i, complete);
        if (!complete) {
            // Ill-formed unless the sequence was only cut short by the end of the bytes.
            invalid = i + length < n || (length == 1 && !(p[i] >= 0xC2 && p[i] <= 0xF4));
            return i;
        }
        i += length;
    }
    return n;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}

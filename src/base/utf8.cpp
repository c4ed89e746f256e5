#include "base/utf8.h"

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
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        bool complete;
        std::size_t n = scan_sequence(bytes, i, complete);
        if (!complete)
            return false;
        i += n;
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

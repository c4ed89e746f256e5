#include "ai/text_rules.h"

#include "base/utf8.h"

namespace kavelu::ai {

namespace {

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto decoded = text::decode_utf8_at(text, start);
        if (!is_white_space(decoded.scalar))
            break;
        start += decoded.length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        auto decoded = text::decode_utf8_at(text, begin);
        if (!is_white_space(decoded.scalar))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

bool has_control_character(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = text::decode_utf8_at(text, at);
        if (decoded.scalar <= 0x1F || (decoded.scalar >= 0x7F && decoded.scalar <= 0x9F))
            return true;
        at += decoded.length ? decoded.length : 1;
    }
    return false;
}

std::size_t count_scalars(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        auto decoded = text::decode_utf8_at(text, at);
        at += decoded.length ? decoded.length : 1;
    }
    return count;
}

}

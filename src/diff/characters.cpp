#include "diff/characters.h"

#include <span>

#include "diff/myers.h"
#include "text/utf8.h"

namespace kavelu::diff {

std::u32string scalar_values(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t const length = text::utf8_sequence_length(text, i);
        if (length == 0) {
            out.push_back(0xDC00u + lead);
            ++i;
            continue;
        }
        char32_t value = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(value);
        i += length;
    }
    return out;
}

std::vector<Operation> diff_characters(std::string_view old_text, std::string_view new_text, Deadline deadline)
{
    auto const old_tokens = scalar_values(old_text);
    auto const new_tokens = scalar_values(new_text);
    return diff<char32_t>(std::span<const char32_t>(old_tokens), std::span<const char32_t>(new_tokens), deadline);
}

}

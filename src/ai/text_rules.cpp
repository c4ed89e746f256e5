/*
 * Walks UTF-8 text one decoded scalar at a time to find control characters or count scalars.
 */
#include "ai/text_rules.h"

#include "base/utf8.h"

namespace kavelu::ai {

bool has_control_character(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = text::decode_utf8_at(text, at);
        if (decoded.scalar <= 0x1F || (decoded.scalar >= 0x7F && decoded.scalar <= 0x9F))
            return true;
        // A decoded length of zero still advances one byte, so the loop always ends.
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

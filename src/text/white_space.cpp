/*
 * Strips white space from the ends of UTF-8 text, decoding one character at a time with ICU's
 * macros from the edge inwards until one fails the shared white space test. The results are views
 * into the caller's bytes, so they last only as long as those bytes do.
 */
#include "text/white_space.h"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

namespace kavelu::text {

namespace {

// ICU indexes bytes with 32-bit integers; a text past 2 GiB is trimmed at its start
// within that reach and left as it is at its end.
std::int32_t icu_length(std::string_view text)
{
    return static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
}

}

std::string_view trim_start_white_space(std::string_view text)
{
    auto const* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t const length = icu_length(text);
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes, which end the trimming and are
        // kept.
        if (c < 0 || !is_white_space(static_cast<char32_t>(c)))
            break;
        begin = next;
    }
    return text.substr(static_cast<std::size_t>(begin));
}

std::string_view trim_end_white_space(std::string_view text)
{
    auto const* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t end = icu_length(text);
    if (static_cast<std::size_t>(end) < text.size())
        return text;
    while (end > 0) {
        std::int32_t previous = end;
        UChar32 c;
        // Steps back over a whole character: with "a" and U+00A0 (bytes C2 A0), previous goes from
        // 3 to 1.
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c)))
            break;
        end = previous;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim_white_space(std::string_view text)
{
    return trim_end_white_space(trim_start_white_space(text));
}

}

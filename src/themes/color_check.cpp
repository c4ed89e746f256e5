/*
 * Accepts or refuses style values by allow-lists of characters and by length, without parsing CSS.
 * A colour is trimmed first, then matched as a keyword, as "#" with hex digits, or as a function;
 * a font list is taken untrimmed and decoded character by character.
 */
#include "themes/color_check.h"

#include "base/utf8.h"
#include "text/word_count.h"

namespace kavelu::themes {

using text::decode_utf8_at;
using text::is_valid_utf8;
using text::is_white_space;
using text::is_wordy;

namespace {

constexpr std::size_t FunctionalInsideLimit = 64;
constexpr std::size_t FamilyListLimit = 200;

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_css_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_functional_inside(char c)
{
    return (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == ',' || c == '%' || c == '/';
}

}

std::string_view trim_css_space(std::string_view text)
{
    // Only ASCII bytes are cut, so a multi-byte character is never split; text that is all space
    // ends as an empty view.
    while (!text.empty() && is_css_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_css_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool is_css_color(std::string_view text)
{
    text = trim_css_space(text);
    if (text == "transparent" || text == "currentColor")
        return true;
    if (text.starts_with('#')) {
        auto digits = text.substr(1);
        if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8)
            return false;
        for (char c : digits)
            if (!is_hex(c))
                return false;
        return true;
    }
    // Each opening includes its parenthesis, so "rgba(0,0,0,1)" does not match "rgb(" and the
    // order of the list does not matter.
    for (std::string_view opening : { "rgb(", "rgba(", "hsl(", "hsla(" }) {
        if (!text.starts_with(opening))
            continue;
        auto inside = text.substr(opening.size());
        if (!inside.ends_with(')'))
            return false;
        // With the last ")" gone, any parenthesis left inside fails the character test, so a
        // nested call such as "rgb(calc(1))" is refused.
        inside.remove_suffix(1);
        if (inside.size() > FunctionalInsideLimit)
            return false;
        for (char c : inside)
            if (!is_functional_inside(c))
                return false;
        return true;
    }
    return false;
}

bool is_font_family_list(std::string_view text)
{
    // The limit counts bytes: 66 three-byte letters (198) fit, 67 do not.
    if (text.empty() || text.size() > FamilyListLimit || !is_valid_utf8(text))
        return false;
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = decode_utf8_at(text, at);
        char32_t c = decoded.scalar;
        at += decoded.length;
        bool allowed = c == ' ' || c == ',' || c == '\'' || c == '"' || c == '-' || c == '_' || is_wordy(c);
        if (!allowed)
            return false;
    }
    return true;
}

}

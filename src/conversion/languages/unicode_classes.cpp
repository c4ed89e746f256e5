/*
 * Answers for ASCII with plain comparisons and turns to ICU's property data only from U+0080 up.
 */
#include "conversion/languages/unicode_classes.h"

#include <unicode/uchar.h>

namespace kavelu::conversion {

bool is_alphabetic(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    // Letter numbers and other numbers count beside digits, so U+00BD (one half) is numeric here.
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_wordy(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_uppercase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

}

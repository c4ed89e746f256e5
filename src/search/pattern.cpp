/*
 * Turns a query into expression text, judges whether a match stands as a whole word, and walks the
 * matches of an expression through a text. Plain patterns are escaped character by character,
 * while regular expressions pass through unchanged. The whole-word check decodes the characters on
 * both sides of each edge and leaves the verdict to joins_word. MatchIterator keeps its position
 * and the end of its last match between calls, so repeated calls move steadily forward.
 */
#include "search/pattern.h"

#include <unicode/uchar.h>

#include "base/ascii.h"
#include "base/utf8.h"

namespace kavelu::search {

namespace {

// A backslash before ASCII punctuation stands for that character in PCRE2, so escaping one with no
// special meaning outside a class, such as "&" or "~", changes nothing.
bool is_meta(char32_t c)
{
    switch (c) {
    case '#': case '$': case '&': case '(': case ')': case '*': case '+': case '-': case '.':
    case '?': case '[': case '\\': case ']': case '^': case '{': case '|': case '}': case '~':
        return true;
    default:
        return false;
    }
}

bool is_turkic(std::string_view lang)
{
    // Only the primary subtag counts, in either case: "tr-TR" and "AZ" pass, "tr_TR" does not.
    auto primary = lang.substr(0, lang.find('-'));
    if (primary.size() != 2)
        return false;
    return ascii_equal_folded(primary, "tr") || ascii_equal_folded(primary, "az");
}

bool is_word_char(char32_t c)
{
    auto scalar = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC))
        return true;
    auto type = u_charType(scalar);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool never_joins(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x20000 && c <= 0x323AF);
}

// The character that ends just before `at`.
char32_t scalar_before(std::string_view text, std::size_t at)
{
    // Needs `at` above zero. Backs over at most three continuation bytes, the most a UTF-8
    // character has: for "é" (C3 A9) and `at` 2 it goes from 1 to 0.
    std::size_t begin = at - 1;
    while (begin > 0 && at - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
        --begin;
    return text::decode_utf8_at(text, begin).scalar;
}

}

std::string turkic_fold_char(char32_t c)
{
    if (c == U'I' || c == U'ı')
        return "(?-i:[Iı])";
    if (c == U'i' || c == U'İ')
        return "(?-i:[iİ])";
    std::string out;
    text::append_utf8(out, c);
    return out;
}

std::string search_pattern(const records::Query& query)
{
    if (query.regex)
        return query.pattern;
    const bool turkic = !query.case_sensitive && is_turkic(query.lang);
    const std::string_view pattern = query.pattern;
    std::string out;
    out.reserve(pattern.size() + pattern.size() / 4);
    for (std::size_t at = 0; at < pattern.size();) {
        auto [c, length] = text::decode_utf8_at(pattern, at);
        if (is_meta(c))
            out += '\\';
        // In Turkish, "I.txt" becomes "(?-i:[Iı])\.txt".
        if (turkic && (c == U'I' || c == U'ı' || c == U'i' || c == U'İ'))
            out += turkic_fold_char(c);
        else
            out.append(pattern.substr(at, length));
        at += length;
    }
    return out;
}

bool joins_word(std::optional<char32_t> inside, std::optional<char32_t> outside)
{
    // The inside character need not be a word character itself: the match "." in "a.b" counts as
    // joined to "a".
    if (!outside || !is_word_char(*outside) || never_joins(*outside))
        return false;
    if (!inside)
        return true;
    return !never_joins(*inside);
}

bool is_whole_word_match(std::string_view text, std::size_t start, std::size_t end)
{
    std::optional<char32_t> first;
    std::optional<char32_t> last;
    if (end > start) {
        first = text::decode_utf8_at(text, start).scalar;
        last = scalar_before(text, end);
    }
    std::optional<char32_t> before;
    if (start > 0)
        before = scalar_before(text, start);
    if (joins_word(first, before))
        return false;
    std::optional<char32_t> after;
    if (end < text.size())
        after = text::decode_utf8_at(text, end).scalar;
    return !joins_word(last, after);
}

std::size_t step_at(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return 1;
    auto length = text::utf8_sequence_length(text, at);
    return length == 0 ? 1 : length;
}

MatchIterator::MatchIterator(const Regex& regex, std::string_view text, bool whole_word)
    : m_regex(regex)
    , m_text(text)
    , m_done(whole_word)
{
}

Result<std::optional<RegexMatch>> MatchIterator::next()
{
    while (!m_done) {
        auto found = TRY(m_regex.find(m_text, m_position));
        if (!found) {
            m_done = true;
            break;
        }
        const bool empty = found->begin == found->end;
        // With "b*" over "abc" this gives an empty match at 0, then [1, 2); the empty match at 2
        // is passed over because the last one ended there, and the empty match at 3 is given.
        if (empty && m_last_end == found->begin) {
            m_position = found->begin + step_at(m_text, found->begin);
            if (m_position > m_text.size())
                m_done = true;
            continue;
        }
        m_last_end = found->end;
        m_position = empty ? found->end + step_at(m_text, found->end) : found->end;
        // After an empty match at the text's end, the step of 1 puts the position past the size,
        // which ends the walk.
        if (m_position > m_text.size())
            m_done = true;
        return found;
    }
    return std::nullopt;
}

}

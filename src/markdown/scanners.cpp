/*
 * Recognises Markdown's small constructs byte by byte: character references, HTML tags and blocks,
 * autolinks, and the parts of links. A scan_ function offered to callers takes the text and the
 * position of the construct's first byte, and returns the position just past it, or nullopt when
 * it doesn't match. The functions share no mutable state; results beyond the position go to a
 * reference parameter. Scanned link parts are raw views, which unescape_string can then resolve
 * and normalize_label can turn into a key for comparison.
 */
#include "markdown/scanners.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/ascii.h"

namespace kavelu::markdown {

namespace {

// One named character reference: the name without its ampersand and semicolon, and the bytes that
// replace it.
struct EntityEntry {
    std::string_view name;
    std::string_view text;
};

// Must stay sorted by name in byte order, as the binary search in find_entity relies on it.
constexpr EntityEntry entity_table[] = {
#include "markdown/entity_table.inc"
};

// Compares names byte for byte, so case matters. The returned view points into the static table.
std::optional<std::string_view> find_entity(std::string_view name)
{
    auto it = std::lower_bound(std::begin(entity_table), std::end(entity_table), name,
                               [](const EntityEntry& e, std::string_view n) { return e.name < n; });
    if (it != std::end(entity_table) && it->name == name)
        return it->text;
    return std::nullopt;
}

// Needs pos no greater than text.size(), or the unsigned subtraction wraps round.
bool starts_with_ignoring_case(std::string_view text, size_t pos, std::string_view prefix)
{
    return text.size() - pos >= prefix.size() && kavelu::ascii_equal_folded(text.substr(pos, prefix.size()), prefix);
}

// Returns the position past the name, or npos when p isn't at a letter. Digits and hyphens are
// taken after the first letter only.
size_t scan_tag_name(std::string_view s, size_t p)
{
    if (p >= s.size() || !is_ascii_alpha(s[p]))
        return std::string_view::npos;
    ++p;
    while (p < s.size() && (is_ascii_alnum(s[p]) || s[p] == '-'))
        ++p;
    return p;
}

size_t skip_whitespace(std::string_view s, size_t p)
{
    while (p < s.size() && is_markdown_whitespace(s[p]))
        ++p;
    return p;
}

// Finds `needle` at or after `from`; npos when absent.
size_t find_from(std::string_view s, size_t from, std::string_view needle)
{
    if (from > s.size())
        return std::string_view::npos;
    return s.find(needle, from);
}

}

// Reads the character at pos, which must lie inside the text. Malformed bytes give U+FFFD. The
// length is at least 1 in every case, so a caller that advances by it can't stand still.
char32_t decode_scalar(std::string_view text, size_t pos, size_t& length)
{
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
        length = 1;
        return c;
    }
    // The count of continuation bytes that the lead byte announces. A continuation byte standing
    // first announces none and is consumed alone.
    int need = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (need == 0) {
        length = 1;
        return 0xfffd;
    }
    // The shifted mask keeps the lead byte's payload bits. For e2 82 ac, need is 2 and the mask
    // 0x0f, so value goes from 2 to 0x82 to 0x20ac.
    char32_t value = c & (0x3f >> need);
    size_t i = 1;
    for (; i <= size_t(need); ++i) {
        if (pos + i >= text.size() || (static_cast<unsigned char>(text[pos + i]) & 0xc0) != 0x80) {
            // The offending byte is left out of the length, so the next call starts on it: e2
            // followed by 'A' gives length 1, and the 'A' is still read.
            length = i;
            return 0xfffd;
        }
        value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3f);
    }
    length = i;
    return value;
}

// Reads the character that ends just before pos. The start of the text answers as a line feed, so
// it counts as whitespace to is_unicode_whitespace.
char32_t decode_scalar_before(std::string_view text, size_t pos)
{
    if (pos == 0)
        return U'\n';
    size_t start = pos - 1;
    size_t back = 0;
    // Steps back over at most three continuation bytes, the most a UTF-8 character has.
    while (start > 0 && back < 3 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) {
        --start;
        ++back;
    }
    size_t length = 0;
    char32_t c = decode_scalar(text, start, length);
    // If the character found doesn't end exactly at pos, the bytes before pos aren't one whole
    // character: for 'a' then 80 with pos 2, decoding from 0 gives length 1, hence U+FFFD.
    return start + length == pos ? c : 0xfffd;
}

// ASCII is settled without asking ICU. Above it only space separators count, such as U+00A0.
bool is_unicode_whitespace(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

// Above ASCII, symbols count as punctuation too, so a currency sign is treated like a dash.
bool is_unicode_punctuation(char32_t c)
{
    if (c < 0x80)
        return is_ascii_punctuation(static_cast<unsigned char>(c));
    switch (u_charType(UChar32(c))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return true;
    default:
        return false;
    }
}

// Writes any value it is given without checking it, so surrogates and values above 0x10ffff must
// be replaced beforehand, as scan_entity does. U+00E9 becomes c3 a9.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// Takes s[pos] to be the ampersand without testing it. On success the replacement is appended to
// out; on failure out is unchanged, so the caller can copy the ampersand literally.
std::optional<size_t> scan_entity(std::string_view s, size_t pos, std::string& out)
{
    size_t p = pos + 1;
    if (p >= s.size())
        return std::nullopt;
    if (s[p] == '#') {
        ++p;
        bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
        if (hex)
            ++p;
        size_t digits_start = p;
        uint32_t value = 0;
        // The digit limit keeps value within 32 bits. In a longer number the loop stops at a digit
        // where the semicolon should be, and the reference is refused.
        size_t max_digits = hex ? 6 : 7;
        while (p < s.size() && p - digits_start < max_digits
               && (hex ? std::isxdigit(static_cast<unsigned char>(s[p])) != 0 : is_ascii_digit(s[p]))) {
            char c = s[p];
            // Setting bit 0x20 lowers a hex letter: 'F' becomes 'f', which gives 15.
            uint32_t d = is_ascii_digit(c) ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
            value = value * (hex ? 16 : 10) + d;
            ++p;
        }
        if (p == digits_start || p >= s.size() || s[p] != ';')
            return std::nullopt;
        // Zero, surrogates and values past Unicode's end are still accepted as references, but
        // yield U+FFFD.
        if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            value = 0xfffd;
        append_utf8(out, value);
        return p + 1;
    }
    size_t name_start = p;
    // The limit bounds the work on long runs of letters: after 33 bytes the loop stops, and
    // without a semicolon there the name is refused.
    while (p < s.size() && p - name_start <= 32 && is_ascii_alnum(s[p]))
        ++p;
    if (p == name_start || p >= s.size() || s[p] != ';')
        return std::nullopt;
    auto text = find_entity(s.substr(name_start, p - name_start));
    if (!text)
        return std::nullopt;
    out += *text;
    return p + 1;
}

// A cheap test that can spare a call of unescape_string. False means that call would return the
// same text; true only means that it might change something, as a lone ampersand stays as it is.
bool needs_unescape(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
#if defined(__SSE2__)
    // Link destinations are long: sixteen bytes at a time.
    const __m128i backslash = _mm_set1_epi8('\\'), amp = _mm_set1_epi8('&');
    for (; p + 16 <= end; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, amp))) != 0)
            return true;
    }
#endif
    // Handles the fewer than sixteen bytes left over, or the whole text without SSE2.
    for (; p < end; ++p)
        if (*p == '\\' || *p == '&')
            return true;
    return false;
}

// Resolves backslash escapes and character references in one pass. An escaped ampersand is
// consumed with its backslash, so \&amp; becomes &amp; and isn't resolved further. A backslash
// before anything but ASCII punctuation is kept.
std::string unescape_string(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && is_ascii_punctuation(static_cast<unsigned char>(s[i + 1]))) {
            out += s[i + 1];
            i += 2;
        } else if (c == '&') {
            // On success scan_entity has already appended the replacement, so only the index
            // moves.
            if (auto end = scan_entity(s, i, out)) {
                i = *end;
            } else {
                out += c;
                ++i;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Takes the '<' at pos for granted. Each round of the loop starts with p just past the tag name or
// the last attribute, and either finishes the tag or reads one more attribute.
std::optional<size_t> scan_open_tag(std::string_view s, size_t pos)
{
    size_t p = scan_tag_name(s, pos + 1);
    if (p == std::string_view::npos)
        return std::nullopt;
    for (;;) {
        size_t after_space = skip_whitespace(s, p);
        if (after_space >= s.size())
            return std::nullopt;
        char c = s[after_space];
        if (c == '>')
            return after_space + 1;
        if (c == '/')
            return after_space + 1 < s.size() && s[after_space + 1] == '>' ? std::optional<size_t>(after_space + 2) : std::nullopt;
        // An attribute needs whitespace before it, so <a b="x"c> is refused.
        if (after_space == p)
            return std::nullopt;
        // An attribute.
        if (!(is_ascii_alpha(c) || c == '_' || c == ':'))
            return std::nullopt;
        p = after_space + 1;
        while (p < s.size() && (is_ascii_alnum(s[p]) || s[p] == '_' || s[p] == '.' || s[p] == ':' || s[p] == '-'))
            ++p;
        // p stays at the end of the attribute name while looking for an equals sign. If there is
        // none, the whitespace is still ahead of p and separates the next attribute, as in <a b
        // c>.
        size_t before_eq = skip_whitespace(s, p);
        if (before_eq < s.size() && s[before_eq] == '=') {
            size_t v = skip_whitespace(s, before_eq + 1);
            if (v >= s.size())
                return std::nullopt;
            if (s[v] == '"' || s[v] == '\'') {
                // A quoted value runs to the same quote, whatever lies between, including '>' and
                // line feeds.
                size_t close = s.find(s[v], v + 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                p = close + 1;
            } else {
                size_t e = v;
                // strchr also finds a NUL byte, as the terminator of its set, so a NUL ends an
                // unquoted value; the next round then refuses the tag.
                while (e < s.size() && !is_markdown_whitespace(s[e]) && std::strchr("\"'=<>`", s[e]) == nullptr)
                    ++e;
                if (e == v)
                    return std::nullopt;
                p = e;
            }
        }
    }
}

// A closing tag takes no attributes: only whitespace may stand between the name and '>'.
std::optional<size_t> scan_closing_tag(std::string_view s, size_t pos)
{
    if (pos + 1 >= s.size() || s[pos + 1] != '/')
        return std::nullopt;
    size_t p = scan_tag_name(s, pos + 2);
    if (p == std::string_view::npos)
        return std::nullopt;
    p = skip_whitespace(s, p);
    if (p < s.size() && s[p] == '>')
        return p + 1;
    return std::nullopt;
}

// Chooses the scanner by the byte after '<', which the caller has already seen at pos.
std::optional<size_t> scan_inline_html(std::string_view s, size_t pos)
{
    if (pos + 1 >= s.size())
        return std::nullopt;
    char c = s[pos + 1];
    if (is_ascii_alpha(c))
        return scan_open_tag(s, pos);
    if (c == '/')
        return scan_closing_tag(s, pos);
    if (c == '?') {
        // The search starts past the opening question mark, so <?> doesn't close itself.
        size_t end = find_from(s, pos + 2, "?>");
        return end == std::string_view::npos ? std::nullopt : std::optional<size_t>(end + 2);
    }
    if (c != '!' || pos + 2 >= s.size())
        return std::nullopt;
    if (s.substr(pos, 4) == "<!--") {
        // These two short forms are complete comments. They must be tested first, because the
        // search from pos + 4 would miss their end and run on to a later "-->".
        if (s.substr(pos, 5) == "<!-->")
            return pos + 5;
        if (s.substr(pos, 6) == "<!--->")
            return pos + 6;
        size_t end = find_from(s, pos + 4, "-->");
        return end == std::string_view::npos ? std::nullopt : std::optional<size_t>(end + 3);
    }
    if (s.substr(pos, 9) == "<![CDATA[") {
        size_t end = find_from(s, pos + 9, "]]>");
        return end == std::string_view::npos ? std::nullopt : std::optional<size_t>(end + 3);
    }
    if (is_ascii_alpha(s[pos + 2])) {
        size_t end = s.find('>', pos + 2);
        return end == std::string_view::npos ? std::nullopt : std::optional<size_t>(end + 1);
    }
    return std::nullopt;
}

// Returns the kind of HTML block, 1 to 7, that the line opens at pos, or 0 for none;
// html_block_ends takes the same numbers. The line must come without its line ending, since the
// name tests compare with line.size() and kind 7 allows only spaces and tabs after the tag.
int html_block_start(std::string_view line, size_t pos)
{
    if (pos >= line.size() || line[pos] != '<')
        return 0;
    static constexpr std::string_view kind1[] = {"script", "pre", "style", "textarea"};
    for (auto name : kind1) {
        if (starts_with_ignoring_case(line, pos + 1, name)) {
            size_t after = pos + 1 + name.size();
            // The byte after the name must end it, or <prefix> would be taken for <pre>.
            if (after == line.size() || line[after] == ' ' || line[after] == '\t' || line[after] == '>')
                return 1;
        }
    }
    if (line.substr(pos, 4) == "<!--")
        return 2;
    if (line.substr(pos, 2) == "<?")
        return 3;
    if (line.substr(pos, 9) == "<![CDATA[")
        return 5;
    if (line.size() > pos + 2 && line[pos + 1] == '!' && is_ascii_alpha(line[pos + 2]))
        return 4;
    static constexpr std::string_view kind6[] = {
        "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
        "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
        "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr", "html",
        "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol", "optgroup",
        "option", "p", "param", "search", "section", "summary", "table", "tbody", "td", "tfoot", "th", "thead",
        "title", "tr", "track", "ul"};
    size_t name_start = pos + 1 + (line.size() > pos + 1 && line[pos + 1] == '/' ? 1 : 0);
    size_t name_end = name_start;
    while (name_end < line.size() && is_ascii_alnum(line[name_end]))
        ++name_end;
    if (name_end > name_start) {
        auto name = line.substr(name_start, name_end - name_start);
        for (auto candidate : kind6) {
            if (kavelu::ascii_equal_folded(name, candidate)) {
                if (name_end == line.size() || line[name_end] == ' ' || line[name_end] == '\t' || line[name_end] == '>'
                    || line.substr(name_end, 2) == "/>")
                    return 6;
                // The name is in the list but is followed by something else, so no other entry can
                // match. The line may still be kind 7: <p-x> stops here at "p" and is then read as
                // a whole tag.
                break;
            }
        }
    }
    std::optional<size_t> end;
    // Only opening tags are barred by the names of kind 1: </pre> alone on a line gives 7, while
    // <pre/> gives 0.
    if (line.size() > pos + 1 && line[pos + 1] == '/') {
        end = scan_closing_tag(line, pos);
    } else {
        size_t tag_end = scan_tag_name(line, pos + 1);
        if (tag_end != std::string_view::npos) {
            auto name = line.substr(pos + 1, tag_end - pos - 1);
            bool excluded = false;
            for (auto n : kind1)
                excluded = excluded || kavelu::ascii_equal_folded(name, n);
            if (!excluded)
                end = scan_open_tag(line, pos);
        }
    }
    if (!end)
        return 0;
    // A tag of kind 7 must be alone on its line: <b>text gives 0.
    for (size_t i = *end; i < line.size(); ++i) {
        if (!is_space_or_tab(line[i]))
            return 0;
    }
    return 7;
}

// Tells whether the line holds the marker that ends a block of this kind. For kind 1 any of the
// four closing tags will do, not just the one that matches the opening. Kinds 6 and 7 have no such
// marker and get false.
bool html_block_ends(int kind, std::string_view line)
{
    auto contains_ignoring_case = [&](std::string_view needle) {
        for (size_t i = 0; i + needle.size() <= line.size(); ++i) {
            // Each needle starts with '<', so this test spares the folded comparison at other
            // bytes.
            if (line[i] == '<' && kavelu::ascii_equal_folded(line.substr(i, needle.size()), needle))
                return true;
        }
        return false;
    };
    switch (kind) {
    case 1:
        return contains_ignoring_case("</script>") || contains_ignoring_case("</pre>") || contains_ignoring_case("</style>")
            || contains_ignoring_case("</textarea>");
    case 2:
        return line.find("-->") != std::string_view::npos;
    case 3:
        return line.find("?>") != std::string_view::npos;
    case 4:
        return line.find('>') != std::string_view::npos;
    case 5:
        return line.find("]]>") != std::string_view::npos;
    default:
        return false;
    }
}

// Matches a scheme, a colon and then anything up to '>' except spaces, control characters and '<'.
// The part after the colon may be empty.
std::optional<size_t> scan_uri_autolink(std::string_view s, size_t pos)
{
    size_t p = pos + 1;
    size_t scheme_start = p;
    if (p >= s.size() || !is_ascii_alpha(s[p]))
        return std::nullopt;
    ++p;
    // Reads up to 33 bytes, one more than allowed, so that the length test below can tell a scheme
    // that is too long from one of exactly 32.
    while (p < s.size() && p - scheme_start < 33 && (is_ascii_alnum(s[p]) || s[p] == '+' || s[p] == '.' || s[p] == '-'))
        ++p;
    size_t scheme_length = p - scheme_start;
    if (scheme_length < 2 || scheme_length > 32 || p >= s.size() || s[p] != ':')
        return std::nullopt;
    ++p;
    while (p < s.size()) {
        auto c = static_cast<unsigned char>(s[p]);
        if (c == '>')
            return p + 1;
        if (c <= ' ' || c == '<' || c == 0x7f)
            return std::nullopt;
        ++p;
    }
    return std::nullopt;
}

// Matches a local part, '@', and labels separated by dots, ending in '>'.
std::optional<size_t> scan_email_autolink(std::string_view s, size_t pos)
{
    size_t p = pos + 1;
    size_t local_start = p;
    // The NUL test is needed because strchr finds a NUL as the end of its set.
    while (p < s.size() && (is_ascii_alnum(s[p]) || std::strchr(".!#$%&'*+/=?^_`{|}~-", s[p]) != nullptr) && s[p] != '\0')
        ++p;
    if (p == local_start || p >= s.size() || s[p] != '@')
        return std::nullopt;
    ++p;
    for (;;) {
        size_t label_start = p;
        // A label has at most 63 bytes. With a 64th, the loop stops at a byte that is neither a
        // dot nor '>', and the address is refused.
        while (p < s.size() && p - label_start < 63 && (is_ascii_alnum(s[p]) || s[p] == '-'))
            ++p;
        size_t length = p - label_start;
        // Refuses an empty label too, so a trailing dot as in <a@b.> fails. The length is tested
        // first, as s[p - 1] belongs to the label only when it isn't empty.
        if (length == 0 || s[label_start] == '-' || s[p - 1] == '-')
            return std::nullopt;
        if (p < s.size() && s[p] == '.') {
            ++p;
            continue;
        }
        if (p < s.size() && s[p] == '>')
            return p + 1;
        return std::nullopt;
    }
}

// Returns the position past the closing bracket. The label needs something other than whitespace
// and may hold 999 bytes; an unescaped '[' inside it refuses it.
std::optional<size_t> scan_link_label(std::string_view s, size_t pos)
{
    if (pos >= s.size() || s[pos] != '[')
        return std::nullopt;
    bool has_content = false;
    for (size_t p = pos + 1; p < s.size() && p - pos - 1 <= 999; ++p) {
        char c = s[p];
        if (c == '\\' && p + 1 < s.size() && is_ascii_punctuation(static_cast<unsigned char>(s[p + 1]))) {
            has_content = true;
            ++p;
            continue;
        }
        if (c == '[')
            return std::nullopt;
        if (c == ']')
            return has_content ? std::optional<size_t>(p + 1) : std::nullopt;
        if (!is_markdown_whitespace(c))
            has_content = true;
    }
    return std::nullopt;
}

// Reads either form of destination, in angle brackets or bare. inner gets the raw text without the
// brackets, escapes still in place, and is set only on success. The bracketed form may be empty or
// hold spaces but not a line break; the bare form must not be empty.
std::optional<size_t> scan_link_destination(std::string_view s, size_t pos, std::string_view& inner)
{
    if (pos < s.size() && s[pos] == '<') {
        for (size_t p = pos + 1; p < s.size(); ++p) {
            char c = s[p];
            if (c == '\\' && p + 1 < s.size() && is_ascii_punctuation(static_cast<unsigned char>(s[p + 1]))) {
                ++p;
                continue;
            }
            if (c == '\n' || c == '\r' || c == '<')
                return std::nullopt;
            if (c == '>') {
                inner = s.substr(pos + 1, p - pos - 1);
                return p + 1;
            }
        }
        return std::nullopt;
    }
    int depth = 0;
    size_t p = pos;
    while (p < s.size()) {
#if defined(__SSE2__)
        // Sixteen bytes at a time past those that need no look: anything but a
        // backslash, a parenthesis, a control character, a space or DEL.
        {
            const __m128i space = _mm_set1_epi8(' '), backslash = _mm_set1_epi8('\\'), open = _mm_set1_epi8('('),
                          close = _mm_set1_epi8(')'), del = _mm_set1_epi8(0x7f);
            while (p + 16 <= s.size()) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + p));
                // The unsigned maximum equals a space just for bytes up to 0x20. A signed
                // comparison would also catch bytes from 0x80 up, which belong to ordinary UTF-8
                // text.
                __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, space), space);
                __m128i hit = _mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi8(v, backslash)),
                                           _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                                                        _mm_cmpeq_epi8(v, del)));
                int mask = _mm_movemask_epi8(hit);
                if (mask != 0) {
                    // Bit i of the mask stands for byte i, so the lowest set bit is the first byte
                    // that needs a look.
                    p += size_t(__builtin_ctz(unsigned(mask)));
                    break;
                }
                p += 16;
            }
            // The blocks may end exactly at the end of the text, where s[p] must not be read.
            if (p >= s.size())
                break;
        }
#endif
        auto c = static_cast<unsigned char>(s[p]);
        if (c == '\\' && p + 1 < s.size() && is_ascii_punctuation(static_cast<unsigned char>(s[p + 1]))) {
            p += 2;
            continue;
        }
        if (c <= ' ' || c == 0x7f)
            break;
        if (c == '(') {
            // Nesting deeper than 32 refuses the whole destination.
            if (++depth > 32)
                return std::nullopt;
        } else if (c == ')') {
            // An unmatched ')' isn't part of the destination but ends it: from a(b)) the result is
            // a(b), leaving the last one to the caller.
            if (depth == 0)
                break;
            --depth;
        }
        ++p;
    }
    // A parenthesis still open refuses the destination, as in a(b followed by a space.
    if (depth != 0 || p == pos)
        return std::nullopt;
    inner = s.substr(pos, p - pos);
    return p;
}

// Reads a title in double quotes, single quotes or parentheses, and returns the position past its
// closing mark. inner gets the raw text between the marks, and is set only on success.
std::optional<size_t> scan_link_title(std::string_view s, size_t pos, std::string_view& inner)
{
    if (pos >= s.size())
        return std::nullopt;
    char open = s[pos];
    char close = open == '(' ? ')' : open;
    if (open != '"' && open != '\'' && open != '(')
        return std::nullopt;
    for (size_t p = pos + 1; p < s.size(); ++p) {
        char c = s[p];
        // Skipping the escaped byte keeps an escaped closing mark from ending the title.
        if (c == '\\' && p + 1 < s.size() && is_ascii_punctuation(static_cast<unsigned char>(s[p + 1]))) {
            ++p;
            continue;
        }
        if (c == close) {
            inner = s.substr(pos + 1, p - pos - 1);
            return p + 1;
        }
        // Parentheses don't nest in a title; an inner '(' must be escaped.
        if (open == '(' && c == '(')
            return std::nullopt;
        if (c == '\n') {
            // A title never spans a blank line.
            size_t q = p + 1;
            while (q < s.size() && is_space_or_tab(s[q]))
                ++q;
            if (q >= s.size() || s[q] == '\n')
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// Stops at a second line feed, so it can't cross a blank line: from 0 in "  \n \nx" it returns 4,
// the second line feed.
size_t skip_spaces_and_one_newline(std::string_view s, size_t p)
{
    while (p < s.size() && is_space_or_tab(s[p]))
        ++p;
    if (p < s.size() && s[p] == '\n') {
        ++p;
        while (p < s.size() && is_space_or_tab(s[p]))
            ++p;
    }
    return p;
}

// Gives the form in which labels are compared: trimmed, each run of whitespace made one space, and
// case folded. " Foo \n BAR " becomes "foo bar".
std::string normalize_label(std::string_view label)
{
    std::string collapsed;
    bool ascii = true;
    // Written in place: the result is never longer than the label.
    collapsed.resize_and_overwrite(label.size(), [&](char* out, size_t) {
        size_t n = 0;
        bool pending_space = false;
        for (char c : label) {
            if (is_markdown_whitespace(c)) {
                // A space is only noted here and written before the next visible byte. Leading
                // whitespace is dropped because n is still 0, and trailing whitespace because
                // nothing follows it.
                pending_space = n > 0;
                continue;
            }
            if (pending_space) {
                out[n++] = ' ';
                pending_space = false;
            }
            if (static_cast<unsigned char>(c) >= 0x80)
                ascii = false;
            out[n++] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        }
        return n;
    });
    // Lowercasing was enough for ASCII. Other text needs Unicode folding, which can change its
    // length: U+00DF becomes "ss".
    if (ascii)
        return collapsed;
    std::string folded;
    icu::UnicodeString::fromUTF8(collapsed).foldCase().toUTF8String(folded);
    return folded;
}

}

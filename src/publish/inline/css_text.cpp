/*
 * Turns CSS text into pieces that can be matched against a page: a style sheet is cut into style
 * rules and at-rules, and selectors are rewritten into simpler ones. The scanners walk bytes and
 * track quotes and bracket depth but know nothing of comments, so remove_css_comments has to run
 * before parse_css_rules. The parsed items hold views into the text handed in, which must outlive
 * them, whereas the selector functions return strings of their own. No state is kept between
 * calls.
 */
#include "publish/inline/css_text.h"

#include <array>

#include "base/ascii.h"
#include "base/utf8.h"
#include "conversion/model/walkers.h"
#include "publish/dom_helpers.h"
#include "publish/language_tag.h"

namespace kavelu::publish {

namespace {

std::string_view css_trim(std::string_view text) { return conversion::trim_unicode_space(text); }

// Underscores, backslashes and non-ASCII bytes are not included, so each of them ends an
// at-keyword or a pseudo-class name.
bool css_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool css_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The start of the last UTF-8 character of a non-empty text.
std::size_t css_last_char_start(std::string_view text)
{
    std::size_t at = text.size() - 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the walk back stops at the lead byte:
    // for the two bytes C3 A9 it goes from 1 to 0.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// The index must be the first byte of a character, because decoding starts there; callers walking
// backwards get it from css_last_char_start.
bool css_is_space_at(std::string_view text, std::size_t at)
{
    return conversion::is_unicode_space(kavelu::text::decode_utf8_at(text, at).scalar);
}

// "(" counts as a break because what follows it opens a compound inside an argument: in
// ":not(:lang(en))" the inner test stands alone, not attached to ":not".
bool css_compound_break(std::string_view text, std::size_t at)
{
    char c = text[at];
    return c == '(' || c == '+' || c == '>' || c == '~' || css_is_space_at(text, at);
}

// Where the last compound of a selector prefix starts: just after its last white
// space, "+", ">" or "~"; 0 when there is none.
std::size_t css_last_compound_start(std::string_view prefix)
{
    // Walks back one whole character at a time and returns the position after the break, not the
    // break itself. For ".a > .note" the space at 4 stops the walk and the result is 5, where
    // ".note" begins.
    std::size_t at = prefix.size();
    while (at > 0) {
        std::size_t start = css_last_char_start(prefix.substr(0, at));
        char c = prefix[start];
        if (c == '+' || c == '>' || c == '~' || css_is_space_at(prefix, start))
            return at;
        at = start;
    }
    return 0;
}

// The byte that ends a prelude: the first ";" or "{" outside quotes and brackets.
std::size_t css_prelude_end(std::string_view css, std::size_t from)
{
    char quote = 0;
    // One counter serves both round and square brackets. It keeps the ";" in an unquoted
    // "url(data:x;y)" from ending the prelude.
    int depth = 0;
    for (std::size_t i = from; i < css.size(); ++i) {
        char c = css[i];
        if (quote) {
            // The byte after a backslash is jumped over, so an escaped quote does not close the
            // string.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        switch (c) {
        case '"':
        case '\'': quote = c; break;
        case '(':
        case '[': ++depth; break;
        case ')':
        case ']':
            // A stray closing bracket leaves the depth at zero, as in split_top_level,
            // so it cannot hide every later rule.
            if (depth > 0)
                --depth;
            break;
        case ';':
        case '{':
            if (depth == 0)
                return i;
            break;
        default: break;
        }
    }
    return std::string_view::npos;
}

// From the bracket at `open`: the index of the `closer` that closes it (quoted text
// and escapes skipped, a stray closer never taking the depth below zero), or npos.
std::size_t css_matching_close(std::string_view text, std::size_t open, char opener, char closer)
{
    char quote = 0;
    // The loop starts on the opener itself, which raises the count to 1. The count is unsigned, so
    // it is tested for being above zero before it is lowered; otherwise a stray closer would wrap
    // it round.
    std::size_t count = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == opener)
            ++count;
        else if (c == closer && count > 0 && --count == 0)
            return i;
    }
    return std::string_view::npos;
}

// From the "{" at `open`: the index of the "}" that closes it, or the text's size.
std::size_t css_block_end(std::string_view css, std::size_t open)
{
    // An unclosed block yields the text's size, which is not a valid index, so callers compare
    // against the size before stepping past the brace.
    std::size_t close = css_matching_close(css, open, '{', '}');
    return close == std::string_view::npos ? css.size() : close;
}

// A selector whose tokens nest deeper than this, or whose expansion grows past the
// count below, is cut there: the rest of its alternatives are not produced.
constexpr std::size_t ExpandDepthLimit = 64;
// Tokens multiply each other's results: twelve tokens with two alternatives each already give 2^12
// = 4096 selectors.
constexpr std::size_t ExpandCountLimit = 4096;

// Resolves the leftmost token and recurses on each candidate, which still holds any later or
// nested tokens. Going depth first keeps the order: ":is(a,b) :is(c,d)" gives "a c", "a d", "b c",
// "b d".
void css_expand_into(std::string_view selector, std::size_t depth, std::vector<std::string>& out)
{
    if (out.size() >= ExpandCountLimit)
        return;
    std::size_t is = selector.find(":is(");
    std::size_t where = selector.find(":where(");
    if (is == std::string_view::npos && where == std::string_view::npos) {
        out.emplace_back(css_trim(selector));
        return;
    }
    if (depth >= ExpandDepthLimit)
        return;
    // npos is the largest value, so the minimum picks the token that is present when the other is
    // missing. The 3 and 6 below are the distances from the colon to "(" in ":is(" and ":where(".
    std::size_t colon = std::min(is, where);
    std::size_t open = colon + (colon == is ? 3 : 6);
    std::size_t close = css_matching_paren(selector, open);
    if (close == std::string_view::npos)
        return;
    std::string_view prefix = selector.substr(0, colon);
    std::string_view inner = selector.substr(open + 1, close - open - 1);
    std::string_view suffix = selector.substr(close + 1);
    bool attached = !prefix.empty() && !css_starts_compound_after(prefix);
    for (std::string_view alternative : split_top_level(inner, ',')) {
        std::string candidate;
        candidate.reserve(prefix.size() + alternative.size() + suffix.size());
        // A type name or "*" is only valid at the front of a compound. For ".a > .note:is(p)" the
        // last compound starts at 5, so the pieces join as ".a > ", "p", ".note"; an alternative
        // such as ".x" is simply appended.
        if (attached && (alternative[0] == '*' || css_ascii_letter(alternative[0]))) {
            std::size_t compound = css_last_compound_start(prefix);
            candidate.append(prefix.substr(0, compound));
            candidate.append(alternative);
            candidate.append(prefix.substr(compound));
        } else {
            candidate.append(prefix);
            candidate.append(alternative);
        }
        candidate.append(suffix);
        css_expand_into(candidate, depth + 1, out);
        if (out.size() >= ExpandCountLimit)
            return;
    }
}

// The pseudo-classes that hold only in an interactive or generated context, and the
// selector helpers this file resolves itself.
constexpr std::array<std::string_view, 19> StrippedPseudoClasses {
    "is", "has", "dir", "lang", "after", "hover", "focus", "where", "before", "marker",
    "active", "target", "visited", "selection", "first-line", "placeholder", "first-letter",
    "focus-within", "focus-visible",
};

bool css_is_stripped_pseudo(std::string_view lower_name)
{
    for (std::string_view name : StrippedPseudoClasses)
        if (name == lower_name)
            return true;
    return false;
}

}

bool css_starts_compound_after(std::string_view prefix)
{
    // The empty case must be tested first, since css_last_char_start subtracts one from the size.
    return prefix.empty() || css_compound_break(prefix, css_last_char_start(prefix));
}

std::size_t css_matching_paren(std::string_view text, std::size_t open)
{
    return css_matching_close(text, open, '(', ')');
}

std::string remove_css_comments(std::string_view css)
{
    std::string out;
    out.reserve(css.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t open = css.find("/*", from);
        if (open == std::string_view::npos) {
            out.append(css.substr(from));
            return out;
        }
        out.append(css.substr(from, open - from));
        std::size_t close = css.find("*/", open + 2);
        if (close == std::string_view::npos)
            return out;
        from = close + 2;
    }
}

std::vector<CssItem> parse_css_rules(std::string_view css)
{
    std::vector<CssItem> items;
    std::size_t cursor = 0;
    for (;;) {
        while (cursor < css.size()) {
            char c = css[cursor];
            if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ' && c != ';')
                break;
            ++cursor;
        }
        if (cursor >= css.size())
            break;
        std::size_t end = css_prelude_end(css, cursor);
        if (end == std::string_view::npos)
            break;
        std::string_view prelude = css_trim(css.substr(cursor, end - cursor));
        bool statement = css[end] == ';';
        // Reads the block and also moves the cursor past it, so it must run once for every prelude
        // ended by "{"; without it the loop would meet the same prelude again. In "a{b}c" the
        // braces stand at 1 and 3, the body is "b" and the cursor becomes 4.
        auto block = [&]() {
            std::size_t close = css_block_end(css, end);
            std::string_view body = css.substr(end + 1, close - end - 1 > css.size() ? 0 : close - end - 1);
            cursor = close < css.size() ? close + 1 : css.size();
            return body;
        };
        if (!prelude.empty() && prelude[0] == '@') {
            std::size_t length = 1;
            while (length < prelude.size() && css_name_char(prelude[length]))
                ++length;
            // For "@Media print{" the name becomes "media" and the prelude "print". The name is a
            // copy because it is lower-cased; the prelude and block stay views.
            CssAtRule rule;
            rule.name.reserve(length - 1);
            for (std::size_t i = 1; i < length; ++i)
                rule.name += kavelu::ascii_lower(prelude[i]);
            rule.prelude = css_trim(prelude.substr(length));
            if (statement) {
                cursor = end + 1;
            } else {
                rule.block = block();
            }
            items.emplace_back(std::move(rule));
            continue;
        }
        // A prelude without "@" that ends in ";" has no block, so only the text up to that ";" is
        // dropped and the rule after it still parses.
        if (statement) {
            cursor = end + 1;
            continue;
        }
        std::string_view body = block();
        items.emplace_back(CssRule { prelude, body });
    }
    return items;
}

std::string css_without_nested_rules(std::string_view body)
{
    if (body.find('{') == std::string_view::npos)
        return std::string(body);
    std::string out;
    out.reserve(body.size());
    // Each turn handles one declaration or one block. From "color:red;&:hover{color:blue}top:0"
    // the first piece is copied with its ";", the nested rule is skipped, and "top:0", having no
    // terminator, is copied as the remainder.
    std::size_t cursor = 0;
    while (cursor < body.size()) {
        std::size_t end = css_prelude_end(body, cursor);
        if (end == std::string_view::npos) {
            out.append(body.substr(cursor));
            break;
        }
        if (body[end] == ';') {
            out.append(body.substr(cursor, end + 1 - cursor));
            cursor = end + 1;
            continue;
        }
        std::size_t close = css_block_end(body, end);
        std::size_t after = close < body.size() ? close + 1 : body.size();
        // A custom property may hold a block in its value; anything else before a
        // block is a nested rule's prelude.
        std::string_view prelude = css_trim(body.substr(cursor, end - cursor));
        // The value is kept with its braces. A ";" after the closing brace is copied by the next
        // turn as a piece of its own.
        if (prelude.starts_with("--") && prelude.find(':') != std::string_view::npos)
            out.append(body.substr(cursor, after - cursor));
        cursor = after;
    }
    return out;
}

std::vector<std::string> expand_is_where(std::string_view selector)
{
    std::vector<std::string> out;
    css_expand_into(selector, 0, out);
    return out;
}

bool language_is(std::string_view document_tag, std::string_view wanted)
{
    // Trimming comes first because quotes are looked for only at the very ends; spaces inside the
    // quotes stay.
    wanted = css_trim(wanted);
    while (!wanted.empty() && (wanted.front() == '"' || wanted.front() == '\''))
        wanted.remove_prefix(1);
    while (!wanted.empty() && (wanted.back() == '"' || wanted.back() == '\''))
        wanted.remove_suffix(1);
    return language_tag_is(document_tag, wanted);
}

std::optional<std::string> rewrite_lang_pseudo(std::string_view selector, std::string_view document_tag)
{
    // Works on a copy because tokens are replaced in place. Each turn removes one token and
    // searches again from the start, until none is left.
    std::string current(selector);
    for (;;) {
        std::size_t colon = current.find(":lang(");
        if (colon == std::string::npos)
            return current;
        std::size_t open = colon + 5;
        std::size_t close = css_matching_paren(current, open);
        if (close == std::string::npos)
            return std::nullopt;
        bool holds = false;
        // One matching argument is enough, so ":lang(de, en)" holds for an English document.
        for (std::string_view argument : split_top_level(std::string_view(current).substr(open + 1, close - open - 1), ','))
            if (language_is(document_tag, argument)) {
                holds = true;
                break;
            }
        if (!holds)
            return std::nullopt;
        // Must be worked out before the replacement changes the text. "p:lang(en)" becomes "p",
        // while "div :lang(en)" becomes "div *", as dropping the token there would leave "div"
        // itself as the match.
        bool own_compound = css_starts_compound_after(std::string_view(current).substr(0, colon));
        current.replace(colon, close + 1 - colon, own_compound ? "*" : "");
    }
}

std::optional<std::string> strip_pseudo_classes(std::string_view selector)
{
    std::string out;
    out.reserve(selector.size());
    bool stripped = false;
    std::size_t i = 0;
    std::string name;
    while (i < selector.size()) {
        if (selector[i] != ':') {
            out += selector[i++];
            continue;
        }
        std::size_t start = i + 1;
        // A double colon marks a pseudo-element and is stripped whatever its name; after a single
        // colon the name must be in the list, which is how the older form ":before" is caught.
        bool element = start < selector.size() && selector[start] == ':';
        if (element)
            ++start;
        std::size_t end = start;
        while (end < selector.size() && css_name_char(selector[end]))
            ++end;
        name.clear();
        for (std::size_t k = start; k < end; ++k)
            name += kavelu::ascii_lower(selector[k]);
        if (!element && !css_is_stripped_pseudo(name)) {
            out.append(selector.substr(i, end - i));
            i = end;
            continue;
        }
        stripped = true;
        i = end;
        if (i < selector.size() && selector[i] == '(') {
            // Drops the argument along with the name, counting nested parentheses; if it is never
            // closed, the rest of the selector goes with it.
            std::size_t depth = 0;
            for (; i < selector.size(); ++i) {
                if (selector[i] == '(')
                    ++depth;
                else if (selector[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        }
    }
    // Looks at the original selector, not the stripped one. A comma inside parentheses, as in
    // ":not(.a, .b)", makes the function return a selector even when nothing was stripped.
    bool comma_inside = false;
    int depth = 0;
    for (char c : selector) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth > 0)
            comma_inside = true;
    }
    if (!stripped && !comma_inside)
        return std::nullopt;
    std::string result(css_trim(out));
    // A combinator needs something on its right: "a > :hover" is reduced to "a >" and becomes "a >
    // *". A selector stripped to nothing matches any element.
    if (result.empty() || result.back() == '+' || result.back() == '>' || result.back() == '~')
        result += " *";
    return result;
}

}

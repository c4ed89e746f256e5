/*
 * Looks up single values in the metadata block at the head of a document and brings a language
 * value into one tag form. front_matter_language asks front_matter_value for "lang" and passes the
 * result to normalize_language_tag, which can also be called alone on a tag from elsewhere.
 * Nothing is kept between calls: a lookup copies the first lines out of the rope again, and the
 * result owns its text.
 */
#include "text/front_matter.h"

#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "text/white_space.h"

namespace kavelu::text {

namespace {

constexpr std::uint64_t LinesLookedAt = 64;

// The first lines of the text, line ends removed. The front matter reader splits at
// LF and at CR, so that a lone CR never hides a fence.
std::vector<std::string> leading_lines(const Rope& text, std::uint64_t count)
{
    std::uint64_t end = text.line_to_byte(count);
    std::string head = text.substring(0, end);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < head.size() && lines.size() < count) {
        std::size_t stop = head.find_first_of("\r\n", at);
        if (stop == std::string::npos) {
            lines.push_back(head.substr(at));
            break;
        }
        lines.push_back(head.substr(at, stop - at));
        // CR LF is one line end: in "a\r\nb" the stop is 1 and the next line starts at 3. A step
        // of one would put an empty line between them.
        at = stop + (head.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61, while '[' (0x5B) becomes
// 0x7B, just past 'z'.
bool is_ascii_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}

std::optional<std::string> front_matter_value(const Rope& text, std::string_view key)
{
    auto lines = leading_lines(text, LinesLookedAt);
    if (lines.empty())
        return std::nullopt;
    std::string_view opening = trim_end_white_space(lines[0]);
    bool yaml = opening == "---";
    if (!yaml && opening != "+++")
        return std::nullopt;
    char separator = yaml ? ':' : '=';
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = trim_end_white_space(lines[i]);
        // A "+++" inside YAML does not end the search, nor does "..." inside TOML.
        if (line == opening || (yaml && line == "..."))
            return std::nullopt;
        if (key.empty() || !line.starts_with(key))
            continue;
        // The separator has to come next, or "lang" would match "language: de" too: there the rest
        // starts with 'u' and the line is passed over.
        std::string_view rest = trim_start_white_space(line.substr(key.size()));
        if (rest.empty() || rest.front() != separator)
            continue;
        std::string_view value = rest.substr(1);
        // The comment is cut before the quotes are trimmed: in `"de" # main` the closing quote is
        // last only after the cut and the trim.
        if (auto comment = value.find(" #"); comment != std::string_view::npos)
            value = value.substr(0, comment);
        value = trim_white_space(value);
        while (!value.empty() && (value.front() == '"' || value.front() == '\''))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '"' || value.back() == '\''))
            value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> normalize_language_tag(std::string_view value)
{
    std::vector<std::string_view> subtags;
    std::size_t at = 0;
    for (;;) {
        std::size_t stop = value.find_first_of("-_", at);
        // An empty value still yields one empty subtag, so front() below is valid and the length
        // test rejects it.
        subtags.push_back(value.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at));
        if (stop == std::string_view::npos)
            break;
        at = stop + 1;
    }
    std::string_view first = subtags.front();
    if (first.size() < 2 || first.size() > 3)
        return std::nullopt;
    std::string tag;
    for (char c : first) {
        if (!is_ascii_letter(c))
            return std::nullopt;
        tag += ascii_lower(c);
    }
    bool singleton_seen = false;
    for (std::size_t i = 1; i < subtags.size(); ++i) {
        std::string_view sub = subtags[i];
        if (sub.empty() || sub.size() > 8)
            return std::nullopt;
        for (char c : sub)
            if (!is_ascii_letter(c) && !is_ascii_digit(c))
                return std::nullopt;
        // From the first one-character subtag on, all is lower case: "en-X-US" gives "en-x-us",
        // while "en_us" gives "en-US".
        singleton_seen = singleton_seen || sub.size() == 1;
        tag += '-';
        for (std::size_t k = 0; k < sub.size(); ++k) {
            char c = sub[k];
            if (singleton_seen)
                tag += ascii_lower(c);
            else if (sub.size() == 2)
                tag += upper(c);
            else if (sub.size() == 4)
                tag += k == 0 ? upper(c) : ascii_lower(c);
            else
                tag += c;
        }
    }
    if (tag == "zh")
        return std::nullopt;
    // The case set above lets these comparisons be exact: "zh_tw" arrives as "zh-TW" and gives
    // "zh-Hant". A script outranks a region, so "zh-Hans-HK" gives "zh-Hans".
    if (tag.starts_with("zh-")) {
        std::string_view rest = std::string_view(tag).substr(3);
        if (rest.size() == 2) {
            if (rest == "TW" || rest == "HK" || rest == "MO")
                return "zh-Hant";
            if (rest == "CN" || rest == "SG")
                return "zh-Hans";
            return std::nullopt;
        }
        if (rest.size() >= 4) {
            if (rest.starts_with("Hant"))
                return "zh-Hant";
            if (rest.starts_with("Hans"))
                return "zh-Hans";
        }
        return std::nullopt;
    }
    return tag;
}

std::optional<std::string> front_matter_language(const Rope& text)
{
    auto value = front_matter_value(text, "lang");
    if (!value)
        return std::nullopt;
    return normalize_language_tag(*value);
}

}

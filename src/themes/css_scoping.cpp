#include "themes/css_scoping.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "text/word_count.h"
#include "themes/color_check.h"

namespace kavelu::themes {

using text::decode_utf8_at;
using text::is_valid_utf8;
using text::is_white_space;
using text::is_wordy;

namespace {

constexpr std::size_t SelectorLimit = 200;
constexpr std::size_t ValueLimit = 300;
constexpr std::string_view SelectorPunctuation = " .#:[]='\"_->~+()";

bool holds_refused_fragment(std::string_view text)
{
    auto lower = ascii_lower(text);
    return std::ranges::any_of(RefusedFragments, [&](std::string_view fragment) { return lower.find(fragment) != std::string::npos; });
}

// The sheet with its comments cut out; an unclosed comment takes the rest with it.
std::string without_comments(std::string_view sheet)
{
    std::string kept;
    kept.reserve(sheet.size());
    std::size_t at = 0;
    while (true) {
        auto open = sheet.find("/*", at);
        if (open == std::string_view::npos) {
            kept.append(sheet.substr(at));
            break;
        }
        kept.append(sheet.substr(at, open - at));
        auto close = sheet.find("*/", open + 2);
        if (close == std::string_view::npos)
            break;
        at = close + 2;
    }
    return kept;
}

// The text with each run of CSS white space made one space, so that a kept selector or
// value sits on its own line.
std::string collapsed_space(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    for (char c : text) {
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (space && in_space)
            continue;
        out += space ? ' ' : c;
        in_space = space;
    }
    return out;
}

bool is_selector_character(char32_t c)
{
    if (c < 0x80)
        return SelectorPunctuation.find(static_cast<char>(c)) != std::string_view::npos || is_wordy(c);
    return is_wordy(c);
}

bool is_simple_selector(std::string_view part)
{
    if (part.empty() || part.size() > SelectorLimit || part.front() == '>')
        return false;
    for (std::size_t at = 0; at < part.size();) {
        auto decoded = decode_utf8_at(part, at);
        if (!is_selector_character(decoded.scalar))
            return false;
        at += decoded.length;
    }
    return ascii_lower(part).find(":root") == std::string::npos && !holds_refused_fragment(part);
}

// The prelude's selectors under the theme's writing surface, or none when one of them
// is refused (the whole rule goes).
std::optional<std::string> scoped_selectors(std::string_view prelude, std::string_view id)
{
    std::string scoped;
    std::size_t at = 0;
    while (true) {
        auto comma = prelude.find(',', at);
        auto part = collapsed_space(trim_css_space(prelude.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at)));
        if (!is_simple_selector(part))
            return std::nullopt;
        if (!scoped.empty())
            scoped += ", ";
        scoped += "[data-theme='";
        scoped += id;
        scoped += "'] .ProseMirror ";
        scoped += part;
        if (comma == std::string_view::npos)
            return scoped;
        at = comma + 1;
    }
}

bool is_allowed_property(std::string_view property)
{
    return std::ranges::find(ThemeProperties, property) != ThemeProperties.end();
}

bool is_safe_value(std::string_view value)
{
    if (value.size() > ValueLimit || holds_refused_fragment(value))
        return false;
    // "@" has no place in a value: no at-keyword reaches the page, even a harmless one.
    if (value.find_first_of("\\<}{;@") != std::string_view::npos || value.find("/*") != std::string_view::npos)
        return false;
    return !value.empty();
}

// The block's kept declarations, each "  property: value;".
std::vector<std::string> kept_declarations(std::string_view block)
{
    std::vector<std::string> kept;
    std::size_t at = 0;
    while (at <= block.size()) {
        auto semicolon = block.find(';', at);
        auto piece = block.substr(at, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - at);
        at = semicolon == std::string_view::npos ? block.size() + 1 : semicolon + 1;
        auto colon = piece.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto property = ascii_lower(trim_css_space(piece.substr(0, colon)));
        auto value = collapsed_space(trim_css_space(piece.substr(colon + 1)));
        if (!is_allowed_property(property) || !is_safe_value(value))
            continue;
        kept.push_back("  " + property + ": " + value + ";");
    }
    return kept;
}

// Where an at-rule's block ends (just past its closing brace), or none when it never
// closes.
std::optional<std::size_t> end_of_nested_block(std::string_view text, std::size_t open)
{
    std::size_t depth = 0;
    for (std::size_t at = open; at < text.size(); ++at) {
        if (text[at] == '{')
            ++depth;
        else if (text[at] == '}' && --depth == 0)
            return at + 1;
    }
    return std::nullopt;
}

}

std::string scope_theme_css(std::string_view sheet, std::string_view id)
{
    // The cuts below are made at ASCII bytes, which keeps every piece of a valid text
    // valid; a text that is not UTF-8 gives nothing at all.
    if (!is_valid_utf8(sheet))
        return {};
    auto text = without_comments(sheet);
    std::string_view rest(text);
    std::string out;
    std::size_t at = 0;
    while (true) {
        auto open = rest.find('{', at);
        if (open == std::string_view::npos)
            break;
        auto prelude = trim_css_space(rest.substr(at, open - at));
        if (prelude.starts_with('@')) {
            auto end = end_of_nested_block(rest, open);
            if (!end)
                break;
            at = *end;
            continue;
        }
        auto close = rest.find('}', open + 1);
        if (close == std::string_view::npos)
            break;
        auto block = rest.substr(open + 1, close - open - 1);
        at = close + 1;
        auto selectors = scoped_selectors(prelude, id);
        if (!selectors)
            continue;
        auto declarations = kept_declarations(block);
        if (declarations.empty())
            continue;
        out += *selectors;
        out += " {\n";
        for (const auto& declaration : declarations) {
            out += declaration;
            out += '\n';
        }
        out += "}\n";
    }
    return out;
}

}

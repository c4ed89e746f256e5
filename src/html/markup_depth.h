#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavelu::html {

// An HTML parser's tree builder searches its stack of open elements at most start
// tags, so a text that nests tens of thousands of levels costs it time that grows
// with the square of the depth (100,000 nested `div` elements: half a minute). These
// read the tags lightly first, following the parser's rules closely enough (void and
// raw-text elements, comments, foreign content, the implied end tags of paragraphs,
// list items, table parts and headings, the scopes end tags look in) that text whose
// real nesting stays under the limit reads as such.

/// The text as gumbo should be given it: every tag that would open an element deeper
/// than `limit` levels (and every tag inside such an element, up to its end tag)
/// written as text, its "<" as "&lt;", so the parser builds no deeper tree and keeps
/// what stood there as text; and an empty comment before each `</form>`, without
/// which gumbo puts the text before that end tag after the form. None when the text
/// needs neither. Never fails.
std::optional<std::string> readable_markup(std::string_view html, std::size_t limit);

/// Whether some element of the text would stand deeper than `limit` levels.
bool markup_deeper_than(std::string_view html, std::size_t limit);

}

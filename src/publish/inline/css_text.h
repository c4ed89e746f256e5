#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavelu::publish {

// The CSS text toolkit the flattening and the inliner rest on: no full CSS parser,
// but fixed scanning rules over bytes (quotes with backslash escapes, bracket depth,
// brace matching), linear in the input, with a defined result for malformed text.

/// A style rule: the prelude trimmed (possibly empty) and the text strictly between
/// its braces, untrimmed. Views into the parsed text.
struct CssRule {
    std::string_view selector;
    std::string_view body;
    bool operator==(const CssRule&) const = default;
};

/// An at-rule: the at-keyword's ASCII letters, digits and "-" after "@", lower-cased
/// (possibly empty); the rest of the prelude trimmed; the block, absent for a
/// statement ended by ";".
struct CssAtRule {
    std::string name;
    std::string_view prelude;
    std::optional<std::string_view> block;
    bool operator==(const CssAtRule&) const = default;
};

using CssItem = std::variant<CssRule, CssAtRule>;

/// The text without its comments: from each "/*" to the next "*/" (quotes do not
/// protect "/*"); an unclosed comment takes the rest of the text. Nothing is left in
/// a comment's place.
std::string remove_css_comments(std::string_view css);

/// The items of a style sheet (comments already removed) in source order. A stray
/// prelude ended by ";" is skipped, a block without its closing brace runs to the end,
/// trailing text without "{" or ";" is ignored.
std::vector<CssItem> parse_css_rules(std::string_view css);

/// A style rule's body with only its declarations: the rules nested in it (a prelude
/// and its block, at-rules too) left out, so a nested rule's text is never read as a
/// declaration nor its declarations as the outer rule's. A body without "{" comes
/// back as it is.
std::string css_without_nested_rules(std::string_view body);

/// The plain selectors a selector with `:is()` / `:where()` stands for, in order. A
/// type or universal alternative attached to a compound moves ahead of it
/// (".note:is(p, li)" gives "p.note" and "li.note"). An unclosed token gives none.
std::vector<std::string> expand_is_where(std::string_view selector);

/// Whether the document's language tag is the wanted one or a sub-tag of it: ASCII
/// case ignored, the wanted tag trimmed and stripped of surrounding quotes ("zh-hans"
/// is "zh"; "zh" is not "zh-hans"; an empty wanted tag is nothing).
bool language_is(std::string_view document_tag, std::string_view wanted);

/// The selector with every `:lang(...)` resolved against the document language: a
/// test that holds is removed (or becomes "*" where it was a compound of its own);
/// none when a test fails or is unclosed.
std::optional<std::string> rewrite_lang_pseudo(std::string_view selector, std::string_view document_tag);

/// The part of a selector that must match an element of the page, without its
/// interactive and generated-content parts (pseudo-elements, :hover, :focus, :is()
/// and the rest of the stripped list); none when the selector is usable as it is.
std::optional<std::string> strip_pseudo_classes(std::string_view selector);

/// Whether a character that ends a selector's prefix leaves what follows a compound of
/// its own: white space (Unicode White_Space), "(", "+", ">" or "~".
bool css_starts_compound_after(std::string_view prefix);

/// The end of the parenthesised argument whose "(" stands at `open`: the index of the
/// ")" that brings the count back to zero, "(" and ")" inside quotes not counted;
/// npos when the text ends first.
std::size_t css_matching_paren(std::string_view text, std::size_t open);

}

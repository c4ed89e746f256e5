#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Small scanners over Markdown text shared by the block and inline parsers. Each takes
// the text and a position and answers where the construct ends (one past its last
// byte), or nothing when the text there is not that construct. None of them looks
// further than the construct itself, except where a comment says otherwise.
namespace kavelu::markdown {

inline bool is_ascii_punctuation(unsigned char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_markdown_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/// Decodes the scalar that starts at `pos` (U+FFFD for a broken sequence) and its length.
char32_t decode_scalar(std::string_view text, size_t pos, size_t& length);
/// Decodes the scalar that ends just before `pos`.
char32_t decode_scalar_before(std::string_view text, size_t pos);
bool is_unicode_whitespace(char32_t c);
/// Unicode punctuation in the CommonMark sense: the P and S general categories.
bool is_unicode_punctuation(char32_t c);
void append_utf8(std::string& out, char32_t c);

/// An entity or numeric character reference at `pos` ("&amp;", "&#35;", "&#x22;"):
/// its end, with the decoded text appended to `out`.
std::optional<size_t> scan_entity(std::string_view text, size_t pos, std::string& out);

/// Resolves backslash escapes and character references.
std::string unescape_string(std::string_view text);
/// Whether `unescape_string` would change the text.
bool needs_unescape(std::string_view text);

/// The whole of an inline HTML construct starting at the "<" at `pos`: an open or
/// closing tag, a comment, a processing instruction, a declaration or CDATA.
std::optional<size_t> scan_inline_html(std::string_view text, size_t pos);
std::optional<size_t> scan_open_tag(std::string_view text, size_t pos);
std::optional<size_t> scan_closing_tag(std::string_view text, size_t pos);

/// The HTML block kind (1 to 7) whose start condition the line meets at `pos`, or 0.
int html_block_start(std::string_view line, size_t pos);
/// Whether the line holds the end condition of an HTML block of kind 1 to 5.
bool html_block_ends(int kind, std::string_view line);

/// A URI autolink's or e-mail autolink's end (after ">"), starting at "<".
std::optional<size_t> scan_uri_autolink(std::string_view text, size_t pos);
std::optional<size_t> scan_email_autolink(std::string_view text, size_t pos);

/// A link label "[...]" at `pos`: the end after "]". At most 999 bytes inside.
std::optional<size_t> scan_link_label(std::string_view text, size_t pos);
/// A link destination at `pos`, in either form; `inner` receives its raw bytes
/// without angle brackets.
std::optional<size_t> scan_link_destination(std::string_view text, size_t pos, std::string_view& inner);
/// A link title at `pos` in any of its three forms; `inner` receives the raw bytes
/// between the delimiters.
std::optional<size_t> scan_link_title(std::string_view text, size_t pos, std::string_view& inner);
/// Passes spaces and tabs and at most one line ending.
size_t skip_spaces_and_one_newline(std::string_view text, size_t pos);

/// The label as references are matched: case folded, inner white space as one space,
/// outer white space dropped.
std::string normalize_label(std::string_view label);

}

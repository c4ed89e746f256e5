#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavelu::search {

/// One glob of an ignore file, compiled to code points.
struct GlobToken {
    enum class Kind : unsigned char {
        Char,      // this one character
        Any,       // "?": one character other than "/"
        Star,      // "*": any run of characters other than "/"
        Class,     // "[…]": one character other than "/" in (or, negated, not in) the ranges
        Dirs,      // "**/": nothing, or whole folders each ending in "/"
        Rest,      // trailing "/**": one or more characters of any kind
    };
    Kind kind = Kind::Char;
    bool negated = false;
    char32_t c = 0;
    /// Inclusive ranges of a class.
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

/// One line of an ignore file (gitignore(5) syntax).
struct IgnoreRule {
    /// "!": a match takes the path back in.
    bool negated = false;
    /// A trailing "/": only folders match.
    bool folders_only = false;
    /// A "/" at the start or in the middle: matched against the path below the ignore
    /// file's folder; otherwise against the entry's name alone, at any depth.
    bool anchored = false;
    std::vector<GlobToken> tokens;
    /// Fast forms: the whole glob is this text, or "*" followed by this text.
    enum class Shape : unsigned char { Glob, Exact, Suffix } shape = Shape::Glob;
    std::u32string text;
};

/// The rules of one ignore file, in file order, and how many of its lines could not be
/// read as a glob (an unclosed class, a trailing lone backslash); those lines are left
/// out and the others still apply.
struct IgnoreFile {
    std::vector<IgnoreRule> rules;
    std::size_t bad_lines = 0;
};

/// Reads an ignore file's bytes: lines end at LF (a CR before it is dropped), a UTF-8
/// byte-order mark is dropped, "#" starts a comment, unescaped trailing spaces go,
/// "\" escapes the next character. Bytes that are not UTF-8 stand for U+FFFD.
IgnoreFile parse_ignore_file(std::string_view bytes);

/// What the last rule that matched says.
enum class IgnoreVerdict { None, Ignore, Keep };

/// The verdict of the file's rules for a path below its folder (`relative`: "/"-separated,
/// no leading "/"; `name`: its last part).
IgnoreVerdict match_ignore_rules(const IgnoreFile& file, std::u32string_view relative, std::u32string_view name,
                                 bool is_folder);

/// Whether a compiled glob matches the whole text.
bool glob_matches(const std::vector<GlobToken>& tokens, std::u32string_view text);

/// The code points of UTF-8 bytes, each byte of a bad sequence as U+FFFD.
std::u32string decode_lossy(std::string_view bytes);

}

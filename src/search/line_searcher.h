#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "search/regex.h"

namespace kavelu::search {

/// How lines are told to match: by a required literal (found with `memmem`), or by an
/// expression, run over many lines at once when that cannot change which lines match.
struct LineMatcher {
    /// Set: a line matches when it holds this text (case-sensitive plain text).
    std::optional<std::string> literal;
    /// Otherwise: a line matches when this expression, compiled multi-line, finds a
    /// match in the line alone (without its line end).
    const Regex* regex = nullptr;
    /// Whether the expression may be run over a stretch of lines, each candidate line
    /// then checked on its own (see `can_search_whole_lines`).
    bool over_lines = false;
    /// Optionally, the same expression with ASCII classes (`RegexOptions::unicode_classes`
    /// off), which finds the same lines as `regex` where no byte is over 0x7F: the lines
    /// of ASCII text go to it, each other line to `regex` alone.
    const Regex* ascii_regex = nullptr;
};

/// Whether an expression finds the same lines when run over a stretch of lines (multi-
/// line mode, newline LF) as when run on each line alone: false when it holds "\A",
/// "\z", "\Z", "\G", "\K", an option setting that turns multi-line mode off ("(?-m)",
/// "(?^)"), or a leading "(*…)" setting. Look-around and back-references are refused anyway.
bool can_search_whole_lines(std::string_view pattern);

/// Whether an expression finds the same matches in ASCII text with ASCII classes as with
/// Unicode ones (`RegexOptions::unicode_classes`): false when it names the POSIX class
/// "lower" or "upper", which a case-insensitive ASCII form takes for every letter and a
/// Unicode one for the letters of that case alone. Every other class, escape and
/// property has the same ASCII members either way.
bool ascii_classes_agree(std::string_view pattern);

/// One matching line: its number from 1, and its bytes with the line end ("\n", or
/// none for a last line without one). True to go on with the file; false stops it.
using LineConsumer = std::function<Result<bool>(std::uint64_t number, std::string_view line)>;

/// The line-by-line file searcher. Lines end at LF; a file is read through a buffer of
/// 64 KiB that grows to at most 8 MiB, and a line that needs more fails the file. A
/// UTF-16 file with a byte-order mark is decoded to UTF-8, a UTF-8 byte-order mark is
/// dropped, other files are searched as the bytes they hold. The search ends quietly at
/// the first NUL (the text before it is searched). One searcher serves many files in
/// turn, keeping its buffer.
class LineSearcher {
public:
    static constexpr std::size_t InitialBuffer = 64 * 1024;
    static constexpr std::size_t MaximumBuffer = 8 * 1024 * 1024;

    LineSearcher();
    ~LineSearcher();
    LineSearcher(const LineSearcher&) = delete;
    LineSearcher& operator=(const LineSearcher&) = delete;

    /// Searches the open file `fd` (read from its current position to its end). Fails
    /// with the read's error, a line longer than the buffer allows, the matcher's error
    /// (a limit met) or the consumer's error.
    Result<void> search(int fd, const LineMatcher& matcher, const LineConsumer& consume);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}

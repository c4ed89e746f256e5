#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kavelu::search {

struct RegexOptions {
    /// Case-insensitive; in UTF mode with Unicode simple case folding.
    bool caseless = false;
    /// "^" and "$" also match after and before each line feed.
    bool multiline = false;
    /// "." also matches a line feed.
    bool dot_all = false;
    /// The pattern is plain text, every character standing for itself.
    bool literal = false;
    /// "\d", "\w", "\s", "\b" and the POSIX classes take their members by Unicode
    /// properties. Off, they know ASCII only: on text without a byte over 0x7F both find
    /// the same matches, and where a class opens the pattern only the ASCII form lets the
    /// matcher skip to the places a match can begin.
    bool unicode_classes = true;
    /// Built-in patterns may use look-around and back-references; patterns a writer typed
    /// never do (they are refused as `Invalid`, naming the construct).
    bool allow_lookaround = false;

    /// Largest compiled form accepted (the pattern's code and its JIT code), in bytes.
    std::size_t size_limit = 100u << 20;
    /// Whether the JIT code counts towards `size_limit` too, or only the pattern's code.
    bool size_counts_jit = true;
    /// Limits of every match: steps of the matcher, nesting of its backtracking, and the
    /// heap memory it may take in KiB. A limit met fails the match with an error.
    std::uint32_t match_limit = 10'000'000;
    std::uint32_t depth_limit = 1'000'000;
    std::uint32_t heap_limit_kib = 1'024'000;
};

/// One match: byte offsets into the subject. `groups[n]` is capture group n (so
/// `groups[0]` is the whole match, {begin, end}); a group that took no part holds
/// {npos, npos}.
struct RegexMatch {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::pair<std::size_t, std::size_t>> groups;

    bool operator==(const RegexMatch&) const = default;
};

/// A compiled PCRE2 expression over UTF-8 (UTF and Unicode properties always on; JIT
/// compiled when the library offers it). Subjects may hold bytes that are not valid
/// UTF-8: such bytes never match. Movable, not copyable; one compiled expression may
/// be matched from several threads at once (each thread keeps its own match data).
/// The syntax faults of an expression that a writer is told about by name; every other
/// failure to compile is `Other`.
enum class RegexFault { Other, Escape, ClassUnclosed, GroupUnclosed, GroupUnopened, RepetitionMissing };

class Regex {
public:
    /// Compiles with a nesting limit of 250 parentheses and the options' size limit.
    /// A pattern that does not compile fails with `Invalid` and the compiler's own text.
    static Result<Regex> compile(std::string_view pattern, RegexOptions options = {});
    /// As above; on failure `fault` tells which syntax fault the compiler met.
    static Result<Regex> compile(std::string_view pattern, RegexOptions options, RegexFault& fault);

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex();

    /// The leftmost-first match that begins at or after `start`; the text before
    /// `start` is still seen by assertions ("\b", "^" in multi-line mode, look-behind).
    /// A `start` past the subject's end finds nothing. A limit met is an `Invalid` error.
    Result<std::optional<RegexMatch>> find(std::string_view subject, std::size_t start = 0) const;

    /// As `find`, without the capture groups: {begin, end} of the match.
    Result<std::optional<std::pair<std::size_t, std::size_t>>> find_bounds(std::string_view subject,
                                                                           std::size_t start = 0) const;

    /// Every match replaced, with PCRE2's extended replacement syntax ("$1", "${name}",
    /// "\u", "\l", "${1:+then:else}" …). A bad replacement or a limit met is `Invalid`.
    Result<std::string> replace_all(std::string_view subject, std::string_view replacement) const;

    /// Whether the matcher can skip ahead to the places where a match can begin (the
    /// expression opens with a known character or a small set of them), instead of
    /// trying every position of the subject.
    bool skips_ahead() const;

    /// An ASCII byte that is no letter and that every match holds, if the expression has
    /// one: a text without it holds no match. (A letter is never given: a case-insensitive
    /// part of the pattern can match it as another letter, even a non-ASCII one.)
    std::optional<char> needed_byte() const;

    /// The number of capture groups (not counting the whole match).
    std::size_t group_count() const;
    /// The number of the group with that name, if there is one.
    std::optional<std::size_t> group_number(std::string_view name) const;

private:
    struct Compiled;
    explicit Regex(Compiled* compiled);
    Compiled* m_compiled;
};

}

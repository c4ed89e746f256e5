#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/edit_records.h"
#include "search/regex.h"

namespace kavelu::search {

/// The expression text of a query: the pattern as given for a regular expression;
/// otherwise the pattern with its meta characters escaped and, for a case-insensitive
/// search in Turkish or Azerbaijani, each I, ı, i and İ held to its own pair of letters.
/// The pattern's length is the caller's to check.
std::string search_pattern(const records::Query& query);

/// One character as a Turkic case-insensitive pattern writes it: "(?-i:[Iı])" for I and
/// ı, "(?-i:[iİ])" for i and İ, any other character as itself (UTF-8).
std::string turkic_fold_char(char32_t c);

/// Whether the two characters at a match's edge belong to one word: `inside` is the
/// match's character at that edge (none for an empty match), `outside` its neighbour
/// beyond the edge (none at the text's start or end). Kana, Hangul and CJK ideographs
/// never join a word.
bool joins_word(std::optional<char32_t> inside, std::optional<char32_t> outside);

/// Whether the match [start, end) of `text` (byte offsets on character boundaries)
/// stands as a whole word at both edges.
bool is_whole_word_match(std::string_view text, std::size_t start, std::size_t end);

/// The successive matches of an expression over a text, left to right. An empty match
/// is given and the next search begins one character further; an empty match where the
/// previous match ended is passed over. With the whole-word flag it gives nothing: the
/// caller walks the candidates itself.
class MatchIterator {
public:
    MatchIterator(const Regex& regex, std::string_view text, bool whole_word);
    /// The next match, none at the end, or the matcher's failure (a limit met).
    Result<std::optional<RegexMatch>> next();

private:
    const Regex& m_regex;
    std::string_view m_text;
    std::size_t m_position = 0;
    std::optional<std::size_t> m_last_end;
    bool m_done;
};

/// The byte length of the character at `at` (1 at the end or on a byte that starts no
/// character): how far a search steps past an empty or refused match.
std::size_t step_at(std::string_view text, std::size_t at);

}

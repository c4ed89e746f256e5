#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kavelu::text {

/// The Thai characters broken by the dictionary: U+0E01 to U+0E3A and U+0E40 to
/// U+0E4E (not the Thai digits, the baht sign or the signs U+0E4F, U+0E5A, U+0E5B).
constexpr bool is_thai_letter(char32_t c) { return (c >= 0x0E01 && c <= 0x0E3A) || (c >= 0x0E40 && c <= 0x0E4E); }

/// The Thai dictionary as a trie, built once from the built-in word list (ICU's own
/// Thai dictionary) on first use and shared read-only by every thread.
struct ThaiDictionary {
    struct Node {
        uint32_t first_edge = 0;
        uint32_t edge_count = 0;
        bool word_end = false;
    };
    struct Edge {
        char32_t c;
        uint32_t node;
    };
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::size_t words = 0;

    /// The child of `node` along `c`, or none.
    std::optional<uint32_t> child(uint32_t node, char32_t c) const;
};

const ThaiDictionary& thai_word_list();

/// The dictionary words that begin at one position of a range being broken.
struct WordCandidates {
    static constexpr std::size_t Most = 20;
    std::optional<std::size_t> start;
    std::size_t lengths[Most] {};
    std::size_t count = 0;
    /// Characters the dictionary walk read, the one that ended it included.
    std::size_t prefix = 0;
    /// The candidate being tried and the one that will be accepted (indexes into lengths).
    std::size_t current = 0;
    std::size_t mark = 0;
};

/// Fills `slot` with the words starting at `start` that end at or before `end` (kept
/// when the slot already holds `start`), and points current and mark at the longest.
/// Gives the number of words and the position after the longest (`start` when none).
std::pair<std::size_t, std::size_t> thai_dictionary_match(WordCandidates& slot, const char32_t* chars,
                                                          std::size_t count, std::size_t start, std::size_t end);

/// The positions of a text at which one Thai word ends and the next begins, both
/// characters Thai, ascending. `preceded` tells whether a letter or a digit comes right
/// before the text.
std::vector<std::size_t> thai_word_breaks(std::u32string_view text, bool preceded);

}

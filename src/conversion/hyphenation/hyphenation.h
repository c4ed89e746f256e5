#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conversion/model/model.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

/// A hash of a run of characters, so that lookups take views of a word.
struct CharsHash {
    using is_transparent = void;
    size_t operator()(std::u32string_view chars) const noexcept;
};

/// One parsed pattern set: Liang's patterns and the exception words of a language.
struct Hyphenator {
    /// Letters of a pattern ("." for a word's edge) to the digit before each letter and
    /// after the last; 0 where none stands.
    std::unordered_map<std::u32string, std::vector<uint8_t>, CharsHash, std::equal_to<>> patterns;
    /// An exception word without its hyphens to the number of letters before each.
    std::unordered_map<std::u32string, std::vector<size_t>, CharsHash, std::equal_to<>> exceptions;
    size_t longest = 0;
    size_t left = 0;
    size_t right = 0;
    /// The patterns hold apostrophes: words are matched whole, apostrophes included.
    bool elides = false;
    /// Turkish lowering of I and İ.
    bool turkish = false;

    /// The same patterns as a trie over their letters, so that the lookups from one
    /// start of a word stop at the first substring no pattern begins with.
    struct TrieNode {
        uint32_t first_edge = 0;
        uint32_t edge_count = 0;
        /// The digits of the pattern ending here, or none.
        const std::vector<uint8_t>* values = nullptr;
    };
    struct TrieEdge {
        char32_t c;
        uint32_t node;
    };
    std::vector<TrieNode> trie;
    std::vector<TrieEdge> trie_edges;
    /// The child of a trie node along `c`, or 0 (the root is nobody's child).
    uint32_t trie_child(uint32_t node, char32_t c) const;
};

/// The ids of the built-in sets, in table order.
inline constexpr std::string_view HyphenationSetIds[] = { "de-1996", "en-gb", "en-us", "es", "fr", "pt", "ru", "tr" };

/// A built-in set by id, parsed on its first use (each set on its own); none for an
/// unknown id. A set that does not parse stops the program with "the patterns are ours".
const Hyphenator* hyphenation_patterns(std::string_view id);

/// The set a language tag's rules name, or none.
const Hyphenator* hyphenator_for_language(std::string_view tag);

/// Reads a pattern set's JSON text; the error text when it is malformed.
std::expected<Hyphenator, std::string> parse_hyphenation_set(std::string_view json, std::string_view id);

/// Where soft hyphens go in a run of text (before the character at each point),
/// ascending. The last word of a run and of each line is never broken, nor words
/// in capitals, holding figures, hyphens or other signs.
std::vector<size_t> hyphenate_text(std::u32string_view text, const Hyphenator& hyphenator);

/// The break points of one word of letters and apostrophes.
std::vector<size_t> hyphenate_word(const Hyphenator& hyphenator, std::u32string_view word);

/// Liang's points of a run of lowered letters, within the set's minima.
std::vector<size_t> liang_points(const Hyphenator& hyphenator, std::u32string_view letters);

/// The hyphenation pass's transform: a soft hyphen before each point.
TextClosure hyphenate_closure(const Hyphenator& hyphenator);

/// Soft hyphens in the model's text for the tag's language, when it has a set;
/// headings, tables and links are left whole.
void apply_hyphenation(std::vector<ModelNode>& nodes, std::string_view tag);

}

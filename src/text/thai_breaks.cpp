/*
 * Finds the word breaks inside runs of Thai characters, which are written without spaces, by
 * matching them against a word list held as a trie. `thai_word_breaks` cuts the text into runs,
 * and a `RangeDivider` walks the longer ones left to right, taking a dictionary word where it can
 * and scanning ahead to a plausible boundary where it cannot. Its lookups go through
 * `thai_dictionary_match` and are kept in three slots used in rotation, so a position examined in
 * look-ahead need not be searched again. The trie is built once, on first use, and only read after
 * that.
 */
#include "text/thai_breaks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "text/generated_data.h"

namespace kavelu::text {

namespace {

constexpr char32_t Paiyannoi = 0x0E2F;
constexpr char32_t Maiyamok = 0x0E46;
// Look-ahead of three words; a word shorter than three characters may take in a
// following stretch that starts no dictionary word, when that stretch shares fewer
// than three characters with any word; a range needs five characters to hold two.
constexpr std::size_t LookAhead = 3;
constexpr std::size_t CombineBelow = 3;
constexpr std::size_t PrefixCombineBelow = 3;
constexpr std::size_t ShortestRange = 5;

// Signs that combine with the character before them, such as vowels above or below it and tone
// marks.
bool is_mark(char32_t c) { return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E); }
// U+0E40 to U+0E44 are vowels written before their consonant, so they can begin a word but not end
// one; U+0E31 needs a consonant after it.
bool is_word_end(char32_t c) { return is_thai_letter(c) && c != 0x0E31 && !(c >= 0x0E40 && c <= 0x0E44); }
bool is_word_begin(char32_t c) { return (c >= 0x0E01 && c <= 0x0E2E) || (c >= 0x0E40 && c <= 0x0E44); }
bool is_suffix(char32_t c) { return c == Paiyannoi || c == Maiyamok; }

bool letter_or_digit(char32_t c)
{
    auto scalar = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC))
        return true;
    auto type = u_charType(scalar);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

[[noreturn]] void stop(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

bool is_unicode_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

ThaiDictionary build_dictionary()
{
    auto list = generated_data("thai-words.txt");
    if (!list)
        stop("the Thai word list is ours");
    // Children per node while building, kept ordered by character.
    std::vector<std::vector<ThaiDictionary::Edge>> children(1);
    std::vector<bool> ends(1, false);
    std::size_t words = 0;
    std::string_view text = *list;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t newline = text.find('\n', at);
        std::string_view line = text.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
        at = newline == std::string_view::npos ? text.size() : newline + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!is_valid_utf8(line))
            stop("the Thai word list is ours");
        std::u32string word;
        for (std::size_t k = 0; k < line.size();) {
            auto d = decode_utf8_at(line, k);
            word += d.scalar;
            k += d.length;
        }
        // U+FEFF is not white space to Unicode, so leading ones are taken off separately, before
        // the trimming.
        std::size_t from = 0;
        while (from < word.size() && word[from] == 0xFEFF)
            ++from;
        std::size_t to = word.size();
        while (from < to && is_unicode_white_space(word[from]))
            ++from;
        while (to > from && is_unicode_white_space(word[to - 1]))
            --to;
        if (from == to || word[from] == '#')
            continue;
        uint32_t node = 0;
        for (std::size_t i = from; i < to; ++i) {
            auto& edges = children[node];
            auto place = std::lower_bound(edges.begin(), edges.end(), word[i],
                                          [](const ThaiDictionary::Edge& e, char32_t c) { return e.c < c; });
            if (place != edges.end() && place->c == word[i]) {
                node = place->node;
                continue;
            }
            // `edges` refers into `children`, which may reallocate when it grows, so the edge goes
            // in before the new node is added.
            auto fresh = static_cast<uint32_t>(children.size());
            edges.insert(place, { word[i], fresh });
            children.emplace_back();
            ends.push_back(false);
            node = fresh;
        }
        ends[node] = true;
        ++words;
    }
    ThaiDictionary dictionary;
    dictionary.words = words;
    dictionary.nodes.resize(children.size());
    // Packs the edges of node after node into one array, still in the character order `child`
    // searches by. If the root has two edges and node 1 has one, their `first_edge` values are 0
    // and 2.
    for (std::size_t n = 0; n < children.size(); ++n) {
        auto& node = dictionary.nodes[n];
        node.first_edge = static_cast<uint32_t>(dictionary.edges.size());
        node.edge_count = static_cast<uint32_t>(children[n].size());
        node.word_end = ends[n];
        dictionary.edges.insert(dictionary.edges.end(), children[n].begin(), children[n].end());
    }
    return dictionary;
}

/// Breaks one range of Thai characters [s, e) by the dictionary, appending the breaks.
class RangeDivider {
public:
    RangeDivider(std::u32string_view text, std::size_t e) : m_text(text), m_end(e) {}

    void divide(std::size_t s, std::vector<std::size_t>& breaks)
    {
        std::size_t first_break = breaks.size();
        // Counts words and thereby picks the slot, going up by one per turn. A turn takes at least
        // one character, because where no word matches `resynchronise` passes over one or more.
        std::size_t found = 0;
        std::size_t p = s;
        while (p < m_end) {
            std::size_t current = p;
            std::size_t length = 0;
            auto& word = slot(found);
            std::size_t candidates = match(word, current);
            if (candidates == 1) {
                length = word.lengths[word.mark];
                ++found;
            } else if (candidates > 1) {
                choose_with_look_ahead(word, found, current);
                length = word.lengths[word.mark];
                ++found;
            }
            p = current + length;

            // A word of one or two characters takes in what follows when no word starts there and
            // the trie walk stopped within two characters. `prefix` includes the character that
            // failed, so 2 can mean that just one matched. A length of 0 means no word was found
            // here at all.
            if (p < m_end && length < CombineBelow) {
                auto& next = slot(found);
                if (match(next, p) == 0 && (length == 0 || next.prefix < PrefixCombineBelow)) {
                    std::size_t chars = resynchronise(current + length, found);
                    if (length == 0)
                        ++found;
                    // With a two-character word at 10 and the next boundary at 15, `chars` is 3
                    // and the piece grows to five characters.
                    length += chars;
                    p = current + length;
                }
            }

            while (p < m_end && is_mark(m_text[p])) {
                ++p;
                ++length;
            }

            if (p < m_end && length > 0 && match(slot(found), p) == 0 && is_suffix(m_text[p])) {
                if (m_text[p] == Paiyannoi && !is_suffix(m_text[p - 1])) {
                    ++p;
                    ++length;
                }
                // `p` may have just passed the last character of the text, for which `at` gives 0.
                // A second Maiyamok in a row is not joined here.
                if (at(p) == Maiyamok && m_text[p - 1] != Maiyamok) {
                    ++p;
                    ++length;
                }
            }

            if (length > 0)
                breaks.push_back(current + length);
            p = current + length;
        }
        // The last piece reaches the end of the range, which is no break inside it.
        if (breaks.size() > first_break && breaks.back() >= m_end)
            breaks.pop_back();
    }

private:
    // Three consecutive words fall into three different slots, so look-ahead does not overwrite
    // the candidates of the word being chosen.
    WordCandidates& slot(std::size_t words_found) { return m_slots[words_found % LookAhead]; }

    char32_t at(std::size_t i) const { return i < m_text.size() ? m_text[i] : 0; }

    std::size_t match(WordCandidates& word, std::size_t at)
    {
        return thai_dictionary_match(word, m_text.data(), m_text.size(), at, m_end).first;
    }

    static std::size_t end_of_current(const WordCandidates& word) { return *word.start + word.lengths[word.current]; }

    // Prefers the longest first word followed by a word reaching the range's end or
    // by two words; else the shortest first word followed by any; else the longest.
    void choose_with_look_ahead(WordCandidates& first, std::size_t found, std::size_t current)
    {
        // The longest word is the one marked on entry, and it already reaches the end.
        if (current + first.lengths[first.count - 1] >= m_end)
            return;
        auto& second = slot(found + 1);
        auto& third = slot(found + 2);
        while (true) {
            std::size_t after_first = end_of_current(first);
            if (match(second, after_first) > 0) {
                // Kept even if the search goes on, so the shortest first word with a follower wins
                // in the end. Take lengths 2 and 5 in a range of nine characters: if no word
                // starts at 5 and only a three-character one starts at 2, the 2 is marked,
                // although nothing follows that second word.
                first.mark = first.current;
                if (after_first + second.lengths[second.count - 1] >= m_end)
                    return;
                while (true) {
                    if (match(third, end_of_current(second)) > 0) {
                        first.mark = first.current;
                        return;
                    }
                    if (second.current == 0)
                        break;
                    // A shorter second word may end where a third one starts.
                    --second.current;
                }
            }
            if (first.current == 0)
                return;
            --first.current;
        }
    }

    // Scans from `from` for a plausible word boundary: after a word-end character,
    // before a word-begin one at which a dictionary word starts. Gives the characters
    // passed over.
    std::size_t resynchronise(std::size_t from, std::size_t found)
    {
        // Needs `from` below `m_end`, or the subtraction would wrap around.
        std::size_t remaining = m_end - from;
        std::size_t chars = 0;
        std::size_t scan = from;
        while (true) {
            char32_t pc = m_text[scan];
            ++scan;
            ++chars;
            --remaining;
            if (remaining == 0)
                break;
            // The match lands in the slot after `found`. When no word had been found, that is the
            // slot the next turn of `divide` reads, so the result is used again. Without such a
            // boundary the scan takes the rest of the range.
            if (is_word_end(pc) && is_word_begin(m_text[scan]) && match(slot(found + 1), scan) > 0)
                break;
        }
        return chars;
    }

    std::u32string_view m_text;
    std::size_t m_end;
    WordCandidates m_slots[LookAhead];
};

}

std::optional<uint32_t> ThaiDictionary::child(uint32_t node, char32_t c) const
{
    const auto& n = nodes[node];
    auto begin = edges.begin() + n.first_edge;
    auto end = begin + n.edge_count;
    auto found = std::lower_bound(begin, end, c, [](const Edge& e, char32_t ch) { return e.c < ch; });
    if (found == end || found->c != c)
        return std::nullopt;
    return found->node;
}

const ThaiDictionary& thai_word_list()
{
    // Initialising a local static is thread-safe, so concurrent first callers wait for one build.
    static const ThaiDictionary dictionary = build_dictionary();
    return dictionary;
}

std::pair<std::size_t, std::size_t> thai_dictionary_match(WordCandidates& slot, const char32_t* chars, std::size_t count,
                                                          std::size_t start, std::size_t end)
{
    // The start position alone decides whether a result is reused, so a slot must stay with one
    // text and one `end`; `RangeDivider` ensures this by owning its slots.
    if (slot.start != start) {
        const auto& dictionary = thai_word_list();
        slot.start = start;
        slot.count = 0;
        slot.prefix = 0;
        uint32_t node = 0;
        std::size_t limit = std::min(end, count);
        for (std::size_t i = start; i < limit; ++i) {
            ++slot.prefix;
            auto next = dictionary.child(node, chars[i]);
            if (!next)
                break;
            node = *next;
            const auto& reached = dictionary.nodes[node];
            // Lengths are stored in ascending order; once `Most` are held, longer words are left
            // out.
            if (reached.word_end && slot.count < WordCandidates::Most)
                slot.lengths[slot.count++] = i - start + 1;
            if (reached.edge_count == 0)
                break;
        }
    }
    // Reset to the longest candidate even when the result is reused, so a choice made by
    // look-ahead must be read before the same slot is matched again.
    slot.current = slot.mark = slot.count > 0 ? slot.count - 1 : 0;
    return { slot.count, slot.count > 0 ? start + slot.lengths[slot.count - 1] : start };
}

// Gives ascending indexes into `text`, in characters. `preceded` matters only when a Thai run
// starts at index 0, where it stands in for the character before.
std::vector<std::size_t> thai_word_breaks(std::u32string_view text, bool preceded)
{
    std::vector<std::size_t> breaks;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_thai_letter(text[i])) {
            ++i;
            continue;
        }
        std::size_t s = i;
        std::size_t e = s;
        while (e < text.size() && is_thai_letter(text[e]))
            ++e;
        i = e;
        bool follows_word = s == 0 ? preceded : letter_or_digit(text[s - 1]);
        std::size_t from = s;
        // Marks with no word before them are split off. For a space, two marks and six consonants,
        // `s` is 1 and `from` becomes 3, so 3 is a break and the division starts there. A run of
        // marks alone gives no break.
        if (!follows_word) {
            while (from < e && is_mark(text[from]))
                ++from;
            if (from == e)
                continue;
            if (from > s)
                breaks.push_back(from);
        }
        // Counted after the leading marks, whose break stays even if the rest is too short to
        // divide.
        if (e - from < ShortestRange)
            continue;
        RangeDivider(text, e).divide(from, breaks);
    }
    return breaks;
}

}

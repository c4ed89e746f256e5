/*
 * Finds where words may take a soft hyphen and puts those hyphens into the text nodes of a
 * document model. A language tag picks a built-in pattern set, which is read from JSON once,
 * turned into a trie and kept for the rest of the program. Text runs are cut into words, words
 * that qualify are lowered and looked up among the exceptions or matched through the trie, and the
 * points found become text edits. The trie points into the pattern map of the same Hyphenator, so
 * the patterns must be complete before it is built and stay unchanged afterwards.
 */
#include "conversion/hyphenation/hyphenation.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <unicode/uchar.h>

#include "base/record.h"
#include "conversion/languages/language_rules.h"
#include "conversion/languages/language_table.h"
#include "conversion/languages/unicode_classes.h"
#include "text/generated_data.h"

namespace kavelu::conversion {

namespace {

/// The keys of a pattern-set file that the conversion reads.
struct PatternSet {
    uint64_t left = 0;
    uint64_t right = 0;
    std::string patterns;
    std::string exceptions;
};

}

}

namespace kavelu::records {

// This specialization has to stand before the first read_text<PatternSet>, which is why the
// namespace is left and entered again here.
template<> struct RecordTraits<conversion::PatternSet> {
    using R = conversion::PatternSet;
    static constexpr std::string_view name = "Set";
    static constexpr auto fields = std::make_tuple(required("left", &R::left), required("right", &R::right),
                                                   required("patterns", &R::patterns),
                                                   required("exceptions", &R::exceptions));
};

}

namespace kavelu::conversion {

namespace {

constexpr char32_t SoftHyphen = 0x00AD;

bool is_apostrophe(char32_t c) { return c == U'\'' || c == 0x2019; }

// En and em dashes part words, but a plain hyphen does not: "well-known" stays one run, which
// break_word then refuses because of the hyphen inside it.
bool is_parting(char32_t c) { return c == 0x2013 || c == 0x2014 || c == 0xFFFC || is_unicode_space(c); }

// The views handed to `each` point into `text`, so a callback must copy what it keeps. Empty or
// all-blank text gives no call.
template<typename Each>
void split_at_white_space(const std::u32string& text, Each&& each)
{
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_unicode_space(text[i]))
            ++i;
        size_t from = i;
        while (i < text.size() && !is_unicode_space(text[i]))
            ++i;
        if (i > from)
            each(std::u32string_view(text).substr(from, i - from));
    }
}

// Maps one character to exactly one character, so an index into the lowered word is also an index
// into the original. Both apostrophes become the plain one, which lets patterns and searches deal
// with a single form.
char32_t hyphen_lower(char32_t c, bool turkish)
{
    if (is_apostrophe(c))
        return U'\'';
    if (turkish) {
        if (c == U'I')
            return 0x0131;
        if (c == 0x0130)
            return U'i';
    }
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// The points of the words already broken in one run of text: prose repeats its
// words, and a word breaks the same way each time.
using WordPoints = std::unordered_map<std::u32string, std::vector<size_t>, CharsHash, std::equal_to<>>;

// Breaks one word found in the text, when it may be broken.
void break_word(const Hyphenator& hyphenator, std::u32string_view text, size_t from, size_t to, WordPoints& seen,
                std::vector<size_t>& out)
{
    // Characters at the ends that are not wordy are dropped first, so that a sign beside a word
    // does not make the letter check below refuse it.
    while (from < to && !is_wordy(text[from]))
        ++from;
    while (to > from && !is_wordy(text[to - 1]))
        --to;
    if (to - from < hyphenator.left + hyphenator.right)
        return;
    for (size_t i = from; i < to; ++i) {
        if (!is_alphabetic(text[i]) && !is_apostrophe(text[i]))
            return;
        // A capital is accepted only in first place: "Haus" goes on, while "NATO" stops at its
        // second letter.
        if (i > from && is_uppercase(text[i]))
            return;
    }
    std::u32string_view core = text.substr(from, to - from);
    // The key is the word as written, so "Haus" and "haus" are worked out separately. The lookup
    // takes a view, and a string is built only for a new word.
    auto known = seen.find(core);
    if (known == seen.end())
        known = seen.emplace(std::u32string(core), hyphenate_word(hyphenator, core)).first;
    // Stored points count from the start of the word; adding `from` turns them into positions in
    // the run.
    for (size_t point : known->second)
        out.push_back(from + point);
}

// One set with its own flag, so that asking for one language does not parse the others.
struct SetCell {
    std::once_flag once;
    Hyphenator hyphenator;
};

std::array<SetCell, std::size(HyphenationSetIds)>& set_cells()
{
    static std::array<SetCell, std::size(HyphenationSetIds)> cells;
    return cells;
}

// Builds the trie in two steps: first with a growable edge list per node, then flattened into two
// arrays. Node 0 is the root.
void build_pattern_trie(Hyphenator& hyphenator)
{
    std::vector<std::vector<Hyphenator::TrieEdge>> children(1);
    std::vector<const std::vector<uint8_t>*> values(1, nullptr);
    for (const auto& [letters, digits] : hyphenator.patterns) {
        uint32_t node = 0;
        for (char32_t c : letters) {
            auto& edges = children[node];
            auto place = std::lower_bound(edges.begin(), edges.end(), c,
                                          [](const Hyphenator::TrieEdge& e, char32_t ch) { return e.c < ch; });
            if (place != edges.end() && place->c == c) {
                node = place->node;
                continue;
            }
            auto fresh = static_cast<uint32_t>(children.size());
            // The edge goes in before `children` grows, because emplace_back may move the lists
            // and leave `edges` and `place` dangling. Inserting at the lower bound keeps the edges
            // sorted by letter.
            edges.insert(place, { c, fresh });
            children.emplace_back();
            values.push_back(nullptr);
            node = fresh;
        }
        // Points at the digits inside the pattern map, not at a copy. Moving the Hyphenator keeps
        // the map's elements where they are, but a copy's trie would still point into the source.
        values[node] = &digits;
    }
    hyphenator.trie.resize(children.size());
    for (size_t n = 0; n < children.size(); ++n) {
        auto& node = hyphenator.trie[n];
        // The edges of a node lie side by side and sorted in `trie_edges`, which trie_child needs
        // for its binary search.
        node.first_edge = static_cast<uint32_t>(hyphenator.trie_edges.size());
        node.edge_count = static_cast<uint32_t>(children[n].size());
        node.values = values[n];
        hyphenator.trie_edges.insert(hyphenator.trie_edges.end(), children[n].begin(), children[n].end());
    }
}

bool admit_for_hyphenation(const ModelTag& tag)
{
    return tag.kind != TagKind::Heading && tag.kind != TagKind::Table && tag.kind != TagKind::Link;
}

}

size_t CharsHash::operator()(std::u32string_view chars) const noexcept
{
    // FNV-1a over the code points: words are short, so a simple mix does.
    uint64_t hash = 1469598103934665603ull;
    for (char32_t c : chars) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

std::expected<Hyphenator, std::string> parse_hyphenation_set(std::string_view json, std::string_view id)
{
    auto set = records::read_text<PatternSet>(json);
    if (!set)
        return std::unexpected(set.error().message);
    Hyphenator hyphenator;
    hyphenator.left = set->left;
    hyphenator.right = set->right;
    // The id alone decides the Turkish lowering; nothing in the JSON sets it.
    hyphenator.turkish = id == "tr";
    hyphenator.elides = set->patterns.find('\'') != std::string::npos;

    split_at_white_space(to_u32(set->patterns), [&](std::u32string_view pattern) {
        std::u32string letters;
        // There is one more value than letters: ".ab1c" gives the letters ".abc" and the values 0,
        // 0, 0, 1, 0, where the 1 stands before the "c". A digit fills the last slot, and a letter
        // opens a new one.
        std::vector<uint8_t> values(1, 0);
        for (char32_t c : pattern) {
            if (c >= '0' && c <= '9') {
                values.back() = static_cast<uint8_t>(c - '0');
            } else {
                letters += c;
                values.push_back(0);
            }
        }
        // The length is taken before the next line moves `letters` away. A repeated pattern
        // replaces the earlier one.
        hyphenator.longest = std::max(hyphenator.longest, letters.size());
        hyphenator.patterns.insert_or_assign(std::move(letters), std::move(values));
    });
    // "ta-ble" is kept as "table" with the point 2. hyphenate_word looks words up lowered, so an
    // exception written with capitals would not be found by it.
    split_at_white_space(to_u32(set->exceptions), [&](std::u32string_view word) {
        std::u32string letters;
        std::vector<size_t> points;
        for (char32_t c : word) {
            if (c == U'-')
                points.push_back(letters.size());
            else
                letters += c;
        }
        hyphenator.exceptions.insert_or_assign(std::move(letters), std::move(points));
    });
    build_pattern_trie(hyphenator);
    return hyphenator;
}

uint32_t Hyphenator::trie_child(uint32_t node, char32_t c) const
{
    const auto& n = trie[node];
    auto begin = trie_edges.begin() + n.first_edge;
    auto end = begin + n.edge_count;
    auto found = std::lower_bound(begin, end, c, [](const TrieEdge& e, char32_t ch) { return e.c < ch; });
    // 0 can mean "no child" because no edge leads back to the root.
    return found == end || found->c != c ? 0 : found->node;
}

const Hyphenator* hyphenation_patterns(std::string_view id)
{
    for (size_t index = 0; index < std::size(HyphenationSetIds); ++index) {
        if (HyphenationSetIds[index] != id)
            continue;
        auto& cell = set_cells()[index];
        // Threads that ask for the same set at once wait here until the first has parsed it. The
        // cell is static, so the pointer returned below stays valid for later callers.
        std::call_once(cell.once, [&] {
            auto text = generated_data(std::string(id) + ".json");
            if (!text)
                stop_for_builtin_data("the patterns are ours");
            auto parsed = parse_hyphenation_set(*text, id);
            if (!parsed)
                stop_for_builtin_data("the patterns are ours");
            cell.hyphenator = std::move(*parsed);
        });
        return &cell.hyphenator;
    }
    return nullptr;
}

const Hyphenator* hyphenator_for_language(std::string_view tag)
{
    auto rules = language_rules(tag);
    if (!rules || !rules->hyphenation)
        return nullptr;
    return hyphenation_patterns(*rules->hyphenation);
}

// Expects letters already lowered. The values of all matching patterns are merged by maximum for
// each gap between letters, and an odd result allows a break there.
std::vector<size_t> liang_points(const Hyphenator& hyphenator, std::u32string_view letters)
{
    std::vector<size_t> points;
    size_t n = letters.size();
    if (n < hyphenator.left + hyphenator.right)
        return points;
    // Words are short: the padded word and its values live on the stack.
    constexpr size_t Inline = 64;
    char32_t padded_inline[Inline + 2];
    uint8_t values_inline[Inline + 3];
    std::u32string padded_heap;
    std::vector<uint8_t> values_heap;
    std::vector<size_t> candidates;
    auto exception = hyphenator.exceptions.find(letters);
    // An exception replaces the patterns completely for its word, but its points still pass the
    // filter at the end.
    if (exception != hyphenator.exceptions.end()) {
        candidates = exception->second;
    } else {
        char32_t* padded = padded_inline;
        uint8_t* values = values_inline;
        if (n > Inline) {
            padded_heap.resize(n + 2);
            values_heap.resize(n + 3);
            padded = padded_heap.data();
            values = values_heap.data();
        }
        // The dots mark the word's edges, so that a pattern such as ".ab" matches only at its
        // start.
        padded[0] = U'.';
        std::copy(letters.begin(), letters.end(), padded + 1);
        padded[n + 1] = U'.';
        // The padded word has n + 2 characters and so n + 3 gaps, counting the one after the last
        // character.
        std::fill(values, values + n + 3, 0);
        for (size_t s = 0; s <= n + 1; ++s) {
            // No match can be longer than the longest pattern, nor run past the closing dot.
            size_t last = std::min(s + hyphenator.longest, n + 2);
            uint32_t node = 0;
            for (size_t e = s; e < last; ++e) {
                node = hyphenator.trie_child(node, padded[e]);
                if (node == 0)
                    break;
                // A node without digits is only the beginning of longer patterns, so the walk goes
                // on without touching the values.
                if (const auto* digits = hyphenator.trie[node].values)
                    for (size_t k = 0; k < digits->size(); ++k)
                        values[s + k] = std::max(values[s + k], (*digits)[k]);
            }
        }
        // The opening dot shifts the gaps by one: the gap before letters[p] is values[p + 1]. With
        // the pattern "a1b" and the word "cab", the match starts at s = 2 and sets values[3] to 1,
        // which gives p = 2, the break "ca-b".
        for (size_t p = 1; p < n; ++p)
            if (values[p + 1] % 2 == 1)
                candidates.push_back(p);
    }
    for (size_t p : candidates) {
        // With left 2, right 3 and six letters, only 2 and 3 pass. The tests for 0 and n matter
        // when a minimum is 0, since an exception may begin or end with a hyphen and the next
        // check reads the letters on both sides.
        if (p < hyphenator.left || p + hyphenator.right > n || p == 0 || p >= n)
            continue;
        if (is_apostrophe(letters[p - 1]) || is_apostrophe(letters[p]))
            continue;
        points.push_back(p);
    }
    return points;
}

std::vector<size_t> hyphenate_word(const Hyphenator& hyphenator, std::u32string_view word)
{
    std::u32string lower(word);
    for (auto& c : lower)
        c = hyphen_lower(c, hyphenator.turkish);
    if (hyphenator.elides)
        return liang_points(hyphenator, lower);
    std::vector<size_t> points;
    // Without apostrophes in the patterns, the parts around them are matched as words of their
    // own: "l'eau" gives "l" at 0 and "eau" at 2. The minima then hold for each part, and its
    // points are shifted by where it starts.
    size_t part = 0;
    while (part <= lower.size()) {
        size_t apostrophe = lower.find(U'\'', part);
        size_t end = apostrophe == std::u32string::npos ? lower.size() : apostrophe;
        for (size_t p : liang_points(hyphenator, std::u32string_view(lower).substr(part, end - part)))
            points.push_back(part + p);
        if (apostrophe == std::u32string::npos)
            break;
        // After a closing apostrophe `part` equals the length; the loop then sees one empty part,
        // finds no points and ends.
        part = apostrophe + 1;
    }
    return points;
}

std::vector<size_t> hyphenate_text(std::u32string_view text, const Hyphenator& hyphenator)
{
    std::vector<size_t> points;
    WordPoints seen;
    // A word is held back until another word with a letter follows on the same line, and only then
    // broken. Whatever is still held at a line break or at the end of the run stays whole.
    bool waiting = false;
    size_t waiting_from = 0;
    size_t waiting_to = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (is_parting(text[i])) {
            if (text[i] == U'\n')
                waiting = false;
            ++i;
            continue;
        }
        size_t from = i;
        bool has_letter = false;
        while (i < text.size() && !is_parting(text[i])) {
            has_letter = has_letter || is_alphabetic(text[i]);
            ++i;
        }
        // A run without letters, such as "12", neither replaces the held word nor releases it.
        if (!has_letter)
            continue;
        if (waiting)
            break_word(hyphenator, text, waiting_from, waiting_to, seen, points);
        waiting = true;
        waiting_from = from;
        waiting_to = i;
    }
    return points;
}

// The closure keeps a reference, so the Hyphenator must outlive it; the built-in sets do.
TextClosure hyphenate_closure(const Hyphenator& hyphenator)
{
    return [&hyphenator](const std::u32string& run) {
        std::vector<TextEdit> edits;
        // Each edit covers the one character at the point and puts it back after the soft hyphen:
        // point 2 in "table" replaces the "b" at 2 to 3. Points lie inside a word, so run[p]
        // exists.
        for (size_t p : hyphenate_text(run, hyphenator))
            edits.push_back({ p, p + 1, std::u32string { SoftHyphen, run[p] } });
        return edits;
    };
}

void apply_hyphenation(std::vector<ModelNode>& nodes, std::string_view tag)
{
    const Hyphenator* hyphenator = hyphenator_for_language(tag);
    if (!hyphenator)
        return;
    map_text_nodes(nodes, hyphenate_closure(*hyphenator), admit_for_hyphenation);
}

}

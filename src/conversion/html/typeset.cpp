/*
 * Finds where typed punctuation should be shown differently in a language: quotes, dashes,
 * ellipses, spaces before marks, unbreakable spaces and opening question and exclamation marks.
 * The text is not changed; the answer is a list of edits, each a range and the text to show for
 * it, in rising order and without overlaps. Marks turns the rules into characters, then Typesetter
 * scans the text once from left to right. Binding and inverted marks run afterwards, as they work
 * around the edits and the addresses that the scan recorded.
 */
#include "conversion/html/typeset.h"

#include <algorithm>
#include <utility>

#include "conversion/languages/unicode_classes.h"

namespace kavelu::conversion {

namespace {

// Stands for a neighbour beyond either end of the text: no class holds it.
constexpr char32_t Nothing = 0xFFFFFFFF;
// The object replacement character. It counts as a closer, so a mark after it can get its space,
// and the search for a sentence's first word stops at it.
constexpr char32_t Object = 0xFFFC;
constexpr char32_t EmDash = 0x2014;
constexpr size_t NoIndex = size_t(-1);

// The test for Nothing comes first in these helpers, so the Unicode look-ups are not asked about a
// value that is no character.
bool space(char32_t c) { return c != Nothing && is_unicode_space(c); }
bool word(char32_t c) { return c != Nothing && is_wordy(c); }
bool letter(char32_t c) { return c != Nothing && is_alphabetic(c); }
bool figure(char32_t c) { return c >= U'0' && c <= U'9'; }
bool among(char32_t c, std::u32string_view set) { return c != Nothing && set.find(c) != std::u32string_view::npos; }

// After these a straight quote opens.
bool opener(char32_t c) { return among(c, U"([{-\u2013\u2014"); }
// A language space may follow these as it follows a word.
bool closer(char32_t c) { return among(c, U")]}\u00BB\u203A\u201D\u2019\"'\uFFFC"); }
// A dialogue dash may be followed by these.
bool quoted(char32_t c) { return among(c, U"\"'\u201C\u2018\u00AB\u2039\u201E\u201A"); }
// A Russian short word may be bound to a word that begins with these.
bool lead(char32_t c) { return among(c, U"\"'\u201C\u2018\u00AB\u201E(["); }
// Closing characters passed over after a run of ? and !.
bool after_mark(char32_t c) { return among(c, U"\"'\u00BB\u201D\u2019)]\u2026"); }

// Keeps a missing rule apart from an empty text: the first switches a step off, the second still
// draws.
std::optional<std::u32string> optional_u32(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return to_u32(*text);
}

// The rules as the scan reads them, in characters, with the characters at which any
// step can begin: every other character is passed over at the cost of one look-up.
struct Marks {
    std::u32string double_open, double_close, single_open, single_close, inside;
    std::u32string apostrophe, ellipsis, double_dash, triple_dash;
    std::optional<std::u32string> gershayim, spaced, range, before_em, spaced_run, dialogue;
    std::vector<std::pair<char32_t, std::u32string>> punctuation;
    std::vector<std::u32string> abbreviations;
    std::u32string abbreviation_space;
    bool ascii_trigger[128] = {};
    std::vector<char32_t> other_triggers;

    // Reads rules.quotes without a check, so the language must have quotes; typeset() returns
    // early when it has none.
    explicit Marks(const Language& rules)
        : double_open(to_u32(rules.quotes->double_marks[0])), double_close(to_u32(rules.quotes->double_marks[1])),
          single_open(to_u32(rules.quotes->single_marks[0])), single_close(to_u32(rules.quotes->single_marks[1])),
          inside(to_u32(rules.quotes->inside)), apostrophe(to_u32(rules.apostrophe)), ellipsis(to_u32(rules.ellipsis)),
          double_dash(to_u32(rules.dashes.double_dash)), triple_dash(to_u32(rules.dashes.triple_dash)),
          gershayim(optional_u32(rules.gershayim)), spaced(optional_u32(rules.dashes.spaced)),
          range(optional_u32(rules.dashes.range)), before_em(optional_u32(rules.dashes.before_em)),
          spaced_run(optional_u32(rules.dashes.spaced_run)), dialogue(optional_u32(rules.dashes.dialogue))
    {
        // The letters are here so that step() is reached where an address may begin; the other
        // characters start its cases for dots, hyphens and quotes.
        for (char32_t c : std::u32string_view(U"fhmw-.\"'"))
            trigger(c);
        trigger(EmDash);
        if (rules.punctuation)
            for (const auto& [mark, text] : *rules.punctuation) {
                auto key = to_u32(mark);
                // A key is one character; anything else could never match one.
                if (key.size() != 1)
                    continue;
                punctuation.emplace_back(key[0], to_u32(text));
                trigger(key[0]);
            }
        if (rules.abbreviations) {
            abbreviation_space = to_u32(rules.abbreviations->space);
            for (const auto& w : rules.abbreviations->words) {
                auto chars = to_u32(w);
                if (chars.empty())
                    continue;
                trigger(chars[0]);
                // Flipping bit 0x20 changes the case of an ASCII letter, z (0x7A) to Z (0x5A),
                // since abbreviation_at accepts either case for the first one.
                if (chars[0] < 0x80 && is_alphabetic(chars[0]))
                    trigger(chars[0] ^ 0x20);
                abbreviations.push_back(std::move(chars));
            }
        }
    }

    // Every character that step() handles must be registered here, or the scan passes over it.
    // ASCII has a direct table; the few others are kept once each in a short list.
    void trigger(char32_t c)
    {
        if (c < 0x80)
            ascii_trigger[c] = true;
        else if (std::find(other_triggers.begin(), other_triggers.end(), c) == other_triggers.end())
            other_triggers.push_back(c);
    }

    bool triggers(char32_t c) const
    {
        if (c < 0x80)
            return ascii_trigger[c];
        return std::find(other_triggers.begin(), other_triggers.end(), c) != other_triggers.end();
    }

    // Null means that the character is no such mark. The pointer leads into this object and is
    // valid as long as it is.
    const std::u32string* space_before(char32_t c) const
    {
        for (const auto& [mark, text] : punctuation)
            if (mark == c)
                return &text;
        return nullptr;
    }
};

std::u32string joined(const std::u32string& a, std::u32string_view b)
{
    std::u32string out = a;
    out += b;
    return out;
}

// Works on one text and is run once: the quote state, the addresses and the edits build up in the
// members, and run() moves the edits out. It holds a view and two references, so the text, the
// rules and the marks must outlive it.
class Typesetter {
public:
    Typesetter(std::u32string_view text, const Language& rules, const Marks& marks)
        : m_text(text), m_n(text.size()), m_rules(rules), m_marks(marks)
    {
    }

    std::vector<TextEdit> run(bool inverted)
    {
        // The scan goes first because bind() leaves out its addresses and drawn spaces. invert()
        // goes last so that it can put its marks in front of edits already made.
        scan();
        if (m_rules.binding)
            bind(*m_rules.binding);
        if (inverted && m_rules.inverted_marks)
            invert();
        return std::move(m_runs);
    }

private:
    // Both look-ups answer Nothing outside the text, so callers can look several characters ahead
    // or back without checking bounds.
    char32_t at(size_t i) const { return i < m_n ? m_text[i] : Nothing; }
    char32_t before(size_t i, size_t back) const { return i >= back ? m_text[i - back] : Nothing; }

    // Calls have to come in rising order without overlap. m_taken remembers where the last edit
    // ended, so that no later edit claims a space already replaced.
    void draw(size_t from, size_t to, std::u32string show)
    {
        m_runs.push_back({ from, to, std::move(show) });
        m_taken = to;
    }

    void scan()
    {
        size_t i = 0;
        while (i < m_n) {
            if (!m_marks.triggers(m_text[i])) {
                ++i;
                continue;
            }
            i = step(i);
        }
    }

    // The first step that applies at i; answers where the scan goes on.
    size_t step(size_t i)
    {
        char32_t c = m_text[i];
        char32_t prev = before(i, 1);
        char32_t prev2 = before(i, 2);
        char32_t next = at(i + 1);
        // True for a single typed space before i that no edit has taken. After two spaces, or a
        // space that opens the text, it is false and the typed spaces stay.
        bool typed_space = prev == U' ' && i >= 2 && i - 1 >= m_taken && !space(prev2);
        // True only where the language has a dialogue dash, which is what allows *m_marks.dialogue
        // to be read further on.
        bool line_start = m_marks.dialogue && (prev == Nothing || prev == U'\n');

        // Addresses and abbreviations may begin only where no word is running. Addresses are tried
        // first and jumped over whole, so their dots, hyphens and quotes are not redrawn; the
        // ranges are kept in rising order for bind() and invert().
        if (!word(prev)) {
            if (size_t length = starts_address(m_text.data(), m_n, i)) {
                m_addresses.emplace_back(i, i + length);
                return i + length;
            }
            if (size_t length = abbreviation_at(i))
                return i + length;
        }
        if (c == U'-' || c == U'.')
            return run_of(i, c, prev, typed_space, line_start);
        if (c == EmDash) {
            if (line_start && (word(next) || quoted(next))) {
                // No edit is made when the dash typed is already the one wanted.
                if (*m_marks.dialogue != U"\u2014")
                    draw(i, i + 1, *m_marks.dialogue);
                return i + 1;
            }
            // The typed space is replaced together with the dash, so the language's space does not
            // stand beside it.
            if (m_marks.before_em && typed_space) {
                draw(i - 1, i + 1, joined(*m_marks.before_em, U"\u2014"));
                return i + 1;
            }
        }
        if (const auto* room = m_marks.space_before(c); room && (next == Nothing || (!word(next) && next != U'/'))) {
            std::u32string show = joined(*room, std::u32string_view(&c, 1));
            // In "Quoi ?" the edit covers the space and the mark, in "Quoi?" the mark alone, and
            // both show the same. In "Quoi ?!" the second mark follows neither a word nor a
            // closer, so it gets no space of its own.
            if (typed_space && (word(prev2) || closer(prev2)))
                draw(i - 1, i + 1, std::move(show));
            else if (word(prev) || closer(prev))
                draw(i, i + 1, std::move(show));
            return i + 1;
        }
        // Must come before the quote case, which would otherwise take the sign inside a word for a
        // closing quote.
        if (c == U'"' && m_marks.gershayim && word(prev) && word(next)) {
            draw(i, i + 1, *m_marks.gershayim);
            return i + 1;
        }
        if (c == U'"' || c == U'\'')
            quote(i, c, prev, next);
        return i + 1;
    }

    // The length of the held abbreviation matched at i (drawn), or 0.
    size_t abbreviation_at(size_t i)
    {
        // The first listed form that fits wins. Its first letter may be in either case if it is
        // ASCII, the rest must match exactly, and no word character may follow.
        for (const auto& w : m_marks.abbreviations) {
            if (m_n - i < w.size())
                continue;
            char32_t first = m_text[i];
            bool first_matches = first == w[0] ||
                                 (first < 0x80 && w[0] < 0x80 && is_alphabetic(first) && (first | 0x20) == (w[0] | 0x20));
            if (!first_matches || m_text.substr(i + 1, w.size() - 1) != std::u32string_view(w).substr(1) ||
                word(at(i + w.size())))
                continue;
            std::u32string show;
            // Only the spaces change, so a typed capital survives. Returning the whole length also
            // keeps the dots inside from being read again as runs.
            for (char32_t typed : m_text.substr(i, w.size())) {
                if (typed == U' ')
                    show += m_marks.abbreviation_space;
                else
                    show += typed;
            }
            draw(i, i + w.size(), std::move(show));
            return w.size();
        }
        return 0;
    }

    // Full stops and hyphens: the whole run of them is read at once.
    size_t run_of(size_t i, char32_t c, char32_t prev, bool typed_space, bool line_start)
    {
        size_t end = i;
        while (end < m_n && m_text[end] == c)
            ++end;
        size_t r = end - i;
        char32_t next = at(end);
        if (c == U'.') {
            // Exactly three dots make an ellipsis; runs of two, four or more stay as typed.
            if (r == 3)
                draw(i, end, m_marks.ellipsis);
            return end;
        }
        // A run of hyphens becomes a dash only between spaces, word characters or the ends of the
        // text, so "-->" keeps its hyphens.
        auto edge = [](char32_t x) { return x == Nothing || space(x) || word(x); };
        const std::u32string* dash = nullptr;
        if (r == 3 && line_start && (word(next) || quoted(next)))
            dash = &*m_marks.dialogue;
        else if ((r == 2 || r == 3) && edge(prev) &&
                 (edge(next) || (r == 3 && m_marks.dialogue && word(prev) && among(next, U",.;:"))))
            dash = m_marks.spaced_run && space(prev) && space(next) ? &*m_marks.spaced_run
                   : r == 2                                         ? &m_marks.double_dash
                                                                    : &m_marks.triple_dash;
        else if (r == 1 && m_marks.spaced && space(prev) && space(next))
            dash = &*m_marks.spaced;
        else if (r == 1 && m_marks.range && joins_figures(i))
            dash = &*m_marks.range;
        // The whole run is passed over even when nothing is drawn, so a line of many hyphens is
        // not tried again from its middle.
        if (!dash)
            return end;
        if (r == 3 && m_marks.before_em && typed_space)
            draw(i - 1, end, joined(*m_marks.before_em, *dash));
        else
            draw(i, end, *dash);
        return end;
    }

    // Whether the hyphen at i stands between two runs of figures that no other
    // hyphen continues (so ISO dates and ISBNs are left alone).
    bool joins_figures(size_t i) const
    {
        if (!figure(before(i, 1)) || !figure(at(i + 1)))
            return false;
        // Both runs of figures are walked to their ends. "10-12" passes, while in "2024-05-06" the
        // first hyphen sees another after 05 and the second sees one before it, so both stay.
        size_t from = i;
        while (from > 0 && figure(m_text[from - 1]))
            --from;
        size_t to = i + 1;
        while (to < m_n && figure(m_text[to]))
            ++to;
        return before(from, 1) != U'-' && at(to) != U'-';
    }

    void quote(size_t i, char32_t c, char32_t prev, char32_t next)
    {
        bool single = c == U'\'';
        // An apostrophe lies between word characters, as in "don't", or stands before a figure at
        // the start of a word, as in "'90s". Neither touches the open state.
        if (single && ((word(prev) && word(next)) || ((prev == Nothing || space(prev)) && figure(next)))) {
            draw(i, i + 1, m_marks.apostrophe);
            return;
        }
        bool& open = single ? m_single_open : m_double_open;
        // A quote right after one that just opened may open too, which is how a double and a
        // single quote can start together.
        bool boundary = prev == Nothing || space(prev) || opener(prev) || (i > 0 && m_last_open == i - 1);
        // A quote with a space on both sides opens if none of its kind is open and closes
        // otherwise. Before other text at a boundary it opens even when an earlier one was left
        // unclosed.
        bool opens = boundary && (!(next == Nothing || space(next)) || !open);
        // With no single quote open there is nothing to close, so the mark in "dogs' " is an
        // apostrophe.
        if (single && !opens && !m_single_open) {
            draw(i, i + 1, m_marks.apostrophe);
            return;
        }
        // The inner space belongs to double quotes alone, and it is left out on a side where the
        // writer typed a space.
        std::u32string_view room = single ? std::u32string_view() : std::u32string_view(m_marks.inside);
        std::u32string show;
        if (opens) {
            show = single ? m_marks.single_open : m_marks.double_open;
            if (next != Nothing && !space(next))
                show += room;
            m_last_open = i;
        } else {
            if (prev != Nothing && !space(prev))
                show = room;
            show += single ? m_marks.single_close : m_marks.double_close;
        }
        open = opens;
        draw(i, i + 1, std::move(show));
    }

    bool in_address(size_t k) const
    {
        // The ranges are sorted and apart, so the last one that starts at or before k is the only
        // one that can hold it.
        auto it = std::upper_bound(m_addresses.begin(), m_addresses.end(), k,
                                   [](size_t x, const std::pair<size_t, size_t>& r) { return x < r.first; });
        return it != m_addresses.begin() && k < std::prev(it)->second;
    }

    static bool listed(std::u32string_view chars, const std::vector<std::string>& list)
    {
        // The typed word is lowered but the list is not, so listed words must be in lower case to
        // match.
        std::string lower = unicode_lower(to_utf8(chars));
        return std::find(list.begin(), list.end(), lower) != list.end();
    }

    // Typed spaces held unbreakable: after and before the short words, after figures
    // before a unit, and between groups of thousands. Never over a space the main
    // scan drew.
    void bind(const Binding& binding)
    {
        auto space_show = to_u32(binding.space);
        std::vector<std::u32string> units;
        for (const auto& u : binding.units)
            units.push_back(to_u32(u));
        // A lower-case form is never shorter than its word, so a word longer than
        // every listed one is never looked up.
        size_t longest = 0;
        for (const auto* list : { &binding.after, &binding.before })
            for (const auto& w : *list)
                longest = std::max(longest, to_u32(w).size());
        std::vector<TextEdit> bound;
        // The bounds leave out the first and the last character, so k - 1 and k + 1 are always
        // inside the text.
        for (size_t k = 1; k + 1 < m_n; ++k) {
            if (m_text[k] != U' ' || space(m_text[k + 1]))
                continue;
            // A space that touches an address is left alone too, hence the look at both
            // neighbours.
            if (!m_addresses.empty() && (in_address(k - 1) || in_address(k) || in_address(k + 1)))
                continue;
            if (binds(k, binding, units, longest))
                bound.push_back({ k, k + 1, space_show });
        }
        if (bound.empty())
            return;
        std::vector<TextEdit> merged;
        merged.reserve(m_runs.size() + bound.size());
        size_t r = 0;
        // Both lists are in rising order and are merged in one pass. A space already inside an
        // edit of the scan, such as the one drawn with "?" in "Quoi ?", loses its binding here.
        for (auto& b : bound) {
            while (r < m_runs.size() && m_runs[r].end <= b.start)
                merged.push_back(std::move(m_runs[r++]));
            if (r < m_runs.size() && m_runs[r].start < b.end)
                continue;
            merged.push_back(std::move(b));
        }
        while (r < m_runs.size())
            merged.push_back(std::move(m_runs[r++]));
        m_runs = std::move(merged);
    }

    bool binds(size_t k, const Binding& binding, const std::vector<std::u32string>& units, size_t longest) const
    {
        // Around the space at k, the letters before it begin at s, the figures before it begin at
        // g, and the letters after it end at e.
        size_t s = k;
        while (s > 0 && letter(m_text[s - 1]))
            --s;
        size_t g = k;
        while (g > 0 && figure(m_text[g - 1]))
            --g;
        size_t e = k + 1;
        while (e < m_n && letter(m_text[e]))
            ++e;
        // The short word has to stand alone: with a word character such as a figure directly
        // before its letters it does not count.
        if (s < k && k - s <= longest && !word(before(s, 1)) && (word(m_text[k + 1]) || lead(m_text[k + 1])) &&
            listed(m_text.substr(s, k - s), binding.after))
            return true;
        if (e > k + 1 && e - k - 1 <= longest && word(m_text[k - 1]) && !word(at(e)) &&
            listed(m_text.substr(k + 1, e - k - 1), binding.before))
            return true;
        size_t f = k - g;
        if (f >= 1)
            for (const auto& unit : units)
                if (!unit.empty() && m_text.substr(k + 1, unit.size()) == unit && !letter(at(k + 1 + unit.size())))
                    return true;
        // One to three figures, then exactly three more. "12 500" and both spaces of "1 000 000"
        // are held, while "2024 100" is not, as four figures come first.
        return binding.thousands && f >= 1 && f <= 3 && !word(before(g, 1)) && figure(at(k + 1)) && figure(at(k + 2)) &&
               figure(at(k + 3)) && !word(at(k + 4));
    }

    // Spanish opening marks: before the first word of each sentence that ends in ?
    // or !, leaving out those the writer typed there already.
    void invert()
    {
        // `sentence` is where the current sentence starts, and the two flags tell which opening
        // marks the writer has typed in it; all three are reset together at each sentence end.
        std::vector<std::pair<size_t, std::u32string>> prefixes;
        size_t sentence = 0;
        bool has_question = false, has_exclamation = false;
        size_t a = 0;
        size_t i = 0;
        while (i < m_n) {
            // Addresses are jumped over whole, so a "?" inside one ends no sentence.
            while (a < m_addresses.size() && m_addresses[a].second <= i)
                ++a;
            if (a < m_addresses.size() && m_addresses[a].first <= i) {
                i = m_addresses[a].second;
                continue;
            }
            char32_t c = m_text[i];
            // A stop, colon or ellipsis ends the sentence only before a space, so "3.5" does not
            // split it.
            if (c == U'\n' || ((c == U'.' || c == U':' || c == U'\u2026') && space(at(i + 1)))) {
                sentence = i + 1;
                has_question = has_exclamation = false;
            } else if (c == U'\u00BF') {
                has_question = true;
            } else if (c == U'\u00A1') {
                has_exclamation = true;
            } else if (c == U'?' || c == U'!') {
                size_t e = i;
                while (e < m_n && (m_text[e] == U'?' || m_text[e] == U'!'))
                    ++e;
                size_t p = e;
                while (p < m_n && after_mark(m_text[p]))
                    ++p;
                // Text directly after the marks and closers means that the sentence goes on, so
                // its start and flags are kept.
                if (p < m_n && !space(m_text[p])) {
                    i = e;
                    continue;
                }
                std::u32string prefix;
                for (size_t j = e; j-- > i;) {
                    char32_t mark = m_text[j] == U'?' ? U'\u00BF' : U'\u00A1';
                    bool typed = mark == U'\u00BF' ? has_question : has_exclamation;
                    if (!typed && prefix.find(mark) == std::u32string::npos)
                        prefix += mark;
                }
                size_t point = NoIndex;
                // The mark goes before the first word character, so in a quoted sentence it lands
                // inside the opening quote. If an object comes first, or there is no word, nothing
                // is added.
                for (size_t j = sentence; j < i && m_text[j] != Object; ++j)
                    if (word(m_text[j])) {
                        point = j;
                        break;
                    }
                if (!prefix.empty() && point != NoIndex)
                    prefixes.emplace_back(point, std::move(prefix));
                sentence = p;
                has_question = has_exclamation = false;
                i = p;
                continue;
            }
            ++i;
        }
        if (!prefixes.empty())
            merge_prefixes(prefixes);
    }

    void merge_prefixes(std::vector<std::pair<size_t, std::u32string>>& prefixes)
    {
        std::vector<TextEdit> added;
        size_t r = 0;
        for (auto& [point, prefix] : prefixes) {
            // The points rise from sentence to sentence, so one index through the edits is enough.
            while (r < m_runs.size() && m_runs[r].end <= point)
                ++r;
            // An edit that begins at the same character takes the prefix into its own text, as a
            // second edit there would overlap it.
            if (r < m_runs.size() && m_runs[r].start == point) {
                m_runs[r].text.insert(0, prefix);
                continue;
            }
            // A point inside an edit that began earlier gets no prefix, since the edit cannot be
            // split.
            if (r < m_runs.size() && m_runs[r].start < point)
                continue;
            // The edit replaces the first character by the prefix and that character: "Hola?"
            // gives the range 0 to 1 with the text "¿H".
            prefix += m_text[point];
            added.push_back({ point, point + 1, std::move(prefix) });
        }
        if (added.empty())
            return;
        std::vector<TextEdit> merged;
        merged.reserve(m_runs.size() + added.size());
        // std::merge needs both lists sorted by start, which they are, and the moving iterators
        // spare copies of the texts.
        std::merge(std::make_move_iterator(m_runs.begin()), std::make_move_iterator(m_runs.end()),
                   std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), std::back_inserter(merged),
                   [](const TextEdit& x, const TextEdit& y) { return x.start < y.start; });
        m_runs = std::move(merged);
    }

    std::u32string_view m_text;
    size_t m_n;
    const Language& m_rules;
    const Marks& m_marks;
    std::vector<TextEdit> m_runs;
    std::vector<std::pair<size_t, size_t>> m_addresses;
    // The open state runs through the whole text and is not reset at a line break.
    bool m_double_open = false;
    bool m_single_open = false;
    size_t m_last_open = NoIndex;
    size_t m_taken = 0;
};

}

std::optional<TypesetRules> typeset_rules(std::string_view tag)
{
    auto rules = language_rules(tag);
    if (!rules || !rules->quotes)
        return std::nullopt;
    TypesetRules out;
    // The marks are copied out before the rules are moved into the result, so the move has to stay
    // last.
    out.double_marks = rules->quotes->double_marks;
    out.single_marks = rules->quotes->single_marks;
    out.inside = rules->quotes->inside;
    out.inverted_marks = rules->inverted_marks;
    out.rules = std::move(*rules);
    return out;
}

std::vector<TextEdit> typeset(std::u32string_view text, const Language& rules, bool inverted)
{
    // This check guards the constructor of Marks, which reads the quotes directly; a language
    // without them gets no edits at all.
    if (!rules.quotes || text.empty())
        return {};
    Marks marks(rules);
    return Typesetter(text, rules, marks).run(inverted);
}

TextClosure punctuation_closure(const TypesetRules& rules)
{
    // The closure keeps a reference to the rules, so they must live as long as it is used.
    return [&rules](const std::u32string& run) { return typeset(run, rules.rules, rules.inverted_marks); };
}

}

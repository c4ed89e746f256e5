/*
 * Counts the letters of each script in a UTF-8 text and the words that stand in lists of common
 * words, then guesses a language tag from those counts. `feed` sends runs of three-byte
 * characters, windows of ASCII and single characters down separate paths that add to the same
 * `m_counts`. The open word is kept in members between calls, so it may span two pieces;
 * `classify_word` looks it up and clears it. `finish` must come last, since it closes the final
 * word. The word and Han tables are built from JSON on first use and only read afterwards.
 */
#include "text/script_counts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/utf8.h"
#include "text/ascii_window.h"
#include "text/builtin_data.h"

namespace kavelu::text {

namespace {

// One flag for each result of `filter_index`: ten letter counts times 32 × 32 pairs of first and
// last letter. The largest index is 9 + 10 × 1023 = 10239.
constexpr std::size_t FilterSize = 10240;
// The longest word, in letters, that can be looked up. It has to stay below 10, the stride of the
// letter count in `filter_index`, or different lengths would share flags and the index could pass
// `FilterSize`.
constexpr std::size_t StoredLetters = 9;

// Ends the process instead of returning, so the table builders can use the data right after their
// checks.
[[noreturn]] void stop(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// The bytes beyond a short word stay zero, so words of different lengths get different keys. The
// number depends on the machine's byte order, which does no harm because table and look-up both
// pack here. Only the first eight bytes count, so callers pass no longer word.
std::uint64_t pack_word(std::string_view word)
{
    std::uint64_t key = 0;
    std::memcpy(&key, word.data(), std::min<std::size_t>(word.size(), 8));
    return key;
}

// A word listed in two classes answers with the lower one by either route: `words` is sorted by
// text and then class, and `packed` is sorted the same way before it fills `slots`, so the lower
// class comes first in the probe.
struct CommonWords {
    std::vector<std::pair<std::string, unsigned>> words;
    /// The ASCII words of up to eight letters again, packed into one number each, so
    /// that most look-ups compare numbers instead of texts.
    std::vector<std::pair<std::uint64_t, unsigned>> packed;
    /// `packed` again as an open-addressing table (key 0 marks a free slot).
    static constexpr std::size_t Slots = 1024;
    std::array<std::pair<std::uint64_t, unsigned>, Slots> slots {};
    // The shift by 54 leaves the top ten bits of the product, 0 to 1023, which is the range of
    // `Slots`; the two must change together.
    static std::size_t slot_of(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 54; }
    const std::pair<std::uint64_t, unsigned>* find_packed(std::uint64_t key) const
    {
        // The probe ends only at the key or at a free slot, so the table must hold fewer than
        // `Slots` entries for an absent key to end it.
        for (std::size_t at = slot_of(key);; at = (at + 1) % Slots) {
            if (slots[at].first == key)
                return &slots[at];
            if (slots[at].first == 0)
                return nullptr;
        }
    }
    // A false flag proves that no listed word has this length, first and last letter; a true one
    // only means that the real look-up is worth making.
    std::vector<bool> filter = std::vector<bool>(FilterSize);
};

// Keeps the low five bits of the first and last letter. For "the", t gives 20 and e gives 5, so
// the index is 3 + 10 × (32 × 20 + 5) = 6453. Letters that agree in those bits share a flag, which
// costs a wasted look-up but never a wrong answer. `letters` must be at most 9.
std::size_t filter_index(std::uint64_t letters, char32_t first, char32_t last)
{
    return letters + 10 * (32 * (first % 32) + last % 32);
}

const CommonWords& common_words_table()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // it is constant afterwards, so readers need no lock.
    static const CommonWords table = [] {
        auto data = builtin_data("common-words.json");
        if (!data)
            stop("the common words are ours");
        // With exceptions turned off, a parse error comes back as a discarded value, which is
        // tested before any member is read.
        auto document = nlohmann::json::parse(*data, nullptr, false);
        if (document.is_discarded() || !document.contains("classes") || !document["classes"].is_array())
            stop("the common words are ours");
        CommonWords built;
        unsigned index = 0;
        for (auto const& entry : document["classes"]) {
            if (!entry.is_object() || !entry.contains("words") || !entry["words"].is_string())
                stop("the common words are ours");
            std::string words = entry["words"];
            // A missing space makes `end` the size of the text, and `end + 1` then ends the loop.
            // For "a b" the words start at 0 and 2, and the next start, 4, is past the size 3.
            // Double spaces give empty words, which are skipped.
            for (std::size_t at = 0; at <= words.size();) {
                std::size_t end = std::min(words.find(' ', at), words.size());
                std::string word = words.substr(at, end - at);
                if (!word.empty()) {
                    std::u32string scalars;
                    for (std::size_t k = 0; k < word.size();) {
                        auto d = decode_utf8_at(word, k);
                        scalars.push_back(d.scalar);
                        k += d.length;
                    }
                    // The filter counts characters, not bytes, as `m_letters` does. Longer words
                    // get no flag because `common_word_class` turns them down before it reads the
                    // filter.
                    if (scalars.size() <= StoredLetters)
                        built.filter[filter_index(scalars.size(), scalars.front(), scalars.back())] = true;
                    // The class is the position of the entry in the JSON array, and
                    // `guess_language` gives positions 0 to 7 their meaning, so the order of the
                    // entries matters. Text is kept as the data spells it, while look-ups arrive
                    // lower-cased, so a listed word has to be in lower case to be found.
                    built.words.emplace_back(std::move(word), index);
                }
                at = end + 1;
            }
            ++index;
        }
        std::sort(built.words.begin(), built.words.end());
        for (auto const& [word, word_class] : built.words) {
            bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if (ascii && word.size() <= 8)
                built.packed.emplace_back(pack_word(word), word_class);
        }
        std::sort(built.packed.begin(), built.packed.end());
        for (auto const& entry : built.packed) {
            std::size_t at = CommonWords::slot_of(entry.first);
            while (built.slots[at].first != 0)
                at = (at + 1) % CommonWords::Slots;
            built.slots[at] = entry;
        }
        return built;
    }();
    return table;
}

// The sorted lists answer for characters beyond the Basic Multilingual Plane, which `flags` does
// not cover.
struct HanTables {
    std::vector<char32_t> traditional, simplified;
    /// The same tables as flags per character of the Basic Multilingual Plane (1 for
    /// Traditional, 2 for Simplified), so that counting a Han text looks each
    /// character up in one step.
    std::vector<unsigned char> flags = std::vector<unsigned char>(0x10000);
};

const HanTables& han_tables()
{
    static const HanTables tables = [] {
        auto data = builtin_data("han-tables.json");
        if (!data)
            stop("the Han tables are ours");
        auto document = nlohmann::json::parse(*data, nullptr, false);
        if (document.is_discarded() || !document.is_object() || !document.contains("traditional")
            || !document.contains("simplified") || !document["traditional"].is_string() || !document["simplified"].is_string())
            stop("the Han tables are ours");
        auto scalars = [](const std::string& s) {
            std::vector<char32_t> out;
            for (std::size_t at = 0; at < s.size();) {
                auto d = decode_utf8_at(s, at);
                out.push_back(d.scalar);
                at += d.length;
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        HanTables built { scalars(document["traditional"]), scalars(document["simplified"]) };
        for (char32_t c : built.simplified)
            if (c < 0x10000)
                built.flags[c] = 2;
        // Runs after the Simplified loop, so a character in both lists ends up as Traditional.
        // `feed_char` keeps the same preference when it searches the lists.
        for (char32_t c : built.traditional)
            if (c < 0x10000)
                built.flags[c] = 1;
        return built;
    }();
    return tables;
}

bool in_table(const std::vector<char32_t>& table, char32_t c) { return std::binary_search(table.begin(), table.end(), c); }

// The first three ranges are repeated in `BmpKinds`, as are those of `is_kana` and `is_hangul`.
// Both have to change together, or a character would be counted differently by the run loop in
// `feed` and by `feed_char`.
bool is_han(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x20000 && c <= 0x323AF);
}

bool is_kana(char32_t c) { return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F); }

bool is_hangul(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// For each character of the Basic Multilingual Plane: 1 Han, 4 kana, 5 Hangul, 0 none
// of them. A Han character's flag (0, 1 or 2) added to its 1 makes 1, 2 or 3.
constexpr auto BmpKinds = [] {
    std::array<unsigned char, 0x10000> kinds {};
    constexpr struct {
        char32_t first, last;
        unsigned char kind;
    } Ranges[] = { { 0x3400, 0x4DBF, 1 }, { 0x4E00, 0x9FFF, 1 }, { 0xF900, 0xFAFF, 1 }, { 0x3040, 0x30FF, 4 },
                   { 0x31F0, 0x31FF, 4 }, { 0xFF66, 0xFF9F, 4 }, { 0xAC00, 0xD7A3, 5 } };
    for (auto const& range : Ranges)
        for (char32_t c = range.first; c <= range.last; ++c)
            kinds[c] = range.kind;
    return kinds;
}();

// What each kind adds to a run's packed counts: sixteen bits each for Traditional,
// Simplified, kana and Hangul characters.
constexpr std::uint64_t KindCounts[6] = { 0, 0, 1, std::uint64_t(1) << 16, std::uint64_t(1) << 32, std::uint64_t(1) << 48 };

bool any_of(char32_t c, std::initializer_list<char32_t> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

// The class of a word of `letters` letters, first and last given and the first few
// stored lower-cased, when it is one of the common words; -1 otherwise.
int common_word_class(std::uint64_t letters, char32_t first, char32_t last, std::string_view stored)
{
    if (letters == 0 || letters > StoredLetters)
        return -1;
    auto const& table = common_words_table();
    if (!table.filter[filter_index(letters, first, last)])
        return -1;
    // As many bytes as letters means that each letter is ASCII, so the packed table decides alone.
    // Words with other letters, and ASCII words of nine, go to the binary search. `stored` is the
    // whole word here, since longer ones were turned away above.
    if (stored.size() == letters && letters <= 8) {
        auto found = table.find_packed(pack_word(stored));
        return found ? static_cast<int>(found->second) : -1;
    }
    auto found = std::lower_bound(table.words.begin(), table.words.end(), stored,
                                  [](const auto& entry, std::string_view w) { return entry.first < w; });
    return found != table.words.end() && found->first == stored ? static_cast<int>(found->second) : -1;
}


}

// Adding the counts of two parts gives those of the whole only if no word was cut between them. A
// new counter has to be added both here and in `subtract_floored`.
ScriptCounts& ScriptCounts::operator+=(const ScriptCounts& o)
{
    for (std::size_t i = 0; i < word_classes.size(); ++i)
        word_classes[i] += o.word_classes[i];
    cjk += o.cjk, kana += o.kana, hangul += o.hangul, traditional += o.traditional, simplified += o.simplified;
    latin += o.latin, cyrillic += o.cyrillic, arabic += o.arabic, urdu += o.urdu, jawi += o.jawi, persian += o.persian;
    hebrew += o.hebrew, thai += o.thai, other += o.other, vietnamese += o.vietnamese, turkish += o.turkish;
    return *this;
}

ScriptCounts& ScriptCounts::subtract_floored(const ScriptCounts& o)
{
    // The counters are unsigned, so taking 5 from 3 would wrap to a huge number; it gives 0
    // instead.
    auto sub = [](std::uint64_t& a, std::uint64_t b) { a = a > b ? a - b : 0; };
    for (std::size_t i = 0; i < word_classes.size(); ++i)
        sub(word_classes[i], o.word_classes[i]);
    sub(cjk, o.cjk), sub(kana, o.kana), sub(hangul, o.hangul), sub(traditional, o.traditional);
    sub(simplified, o.simplified), sub(latin, o.latin), sub(cyrillic, o.cyrillic), sub(arabic, o.arabic);
    sub(urdu, o.urdu), sub(jawi, o.jawi), sub(persian, o.persian), sub(hebrew, o.hebrew), sub(thai, o.thai);
    sub(other, o.other), sub(vietnamese, o.vietnamese), sub(turkish, o.turkish);
    return *this;
}

// Closes the open word, if there is one. With no open word `m_letters` is 0, the look-up answers
// -1 and nothing is counted, so callers may call it at each non-letter. The class is used as an
// index unchecked, so the data may not list more classes than `word_classes` has places.
void ScriptCounter::classify_word()
{
    if (int word_class = common_word_class(m_letters, m_first, m_last, std::string_view(m_stored, m_stored_bytes)); word_class >= 0)
        ++m_counts.word_classes[static_cast<std::size_t>(word_class)];
    m_letters = 0;
    m_stored_bytes = 0;
}

// Counts the finished words of one window and returns how many bytes it used; 0 means the caller
// has to go on byte by byte. It neither reads nor sets the open word, so it may only run while
// none is open. `AsciiWindowSize` bytes must be readable at `p`.
std::size_t ScriptCounter::feed_ascii_window(const unsigned char* p)
{
    AsciiWindow window = ascii_window(p);
    std::uint64_t letters = window.letters;
    unsigned ascii = window.ascii;
    if (ascii == 0)
        return 0;
    // A run of letters that reaches the last ASCII byte may go on after it (in the next
    // window, or in a letter beyond ASCII): it is left out, for what comes after.
    std::size_t end = ascii;
    if ((letters >> (ascii - 1)) & 1) {
        std::uint64_t gaps = ~letters & (ascii == AsciiWindowSize ? ~std::uint64_t(0) : (std::uint64_t(1) << ascii) - 1);
        if (gaps == 0)
            return 0;
        // One past the last non-letter. For "the cat" followed by é, seven bytes are ASCII and the
        // only gap is bit 3, so `end` is 64 - 60 = 4: "the " is taken and "cat" is left, to be
        // joined with the é.
        end = AsciiWindowSize - static_cast<std::size_t>(std::countl_zero(gaps));
        letters &= (std::uint64_t(1) << end) - 1;
    }
    m_counts.latin += window_bits(letters);
    auto const& table = common_words_table();
    while (letters) {
        auto start = static_cast<unsigned>(std::countr_zero(letters));
        auto length = static_cast<unsigned>(std::countr_one(letters >> start));
        // Clears the run just measured, so the loop moves to the next word. A run is at most 63
        // letters, because a window of nothing but letters has already returned 0, so the shift
        // stays below 64.
        letters &= ~(((std::uint64_t(1) << length) - 1) << start);
        char32_t first = p[start] | 0x20, last = p[start + length - 1] | 0x20;
        if (length > StoredLetters || !table.filter[filter_index(length, first, last)])
            continue;
        char lowered[StoredLetters];
        for (unsigned i = 0; i < length; ++i)
            lowered[i] = static_cast<char>(p[start + i] | 0x20);
        int word_class = common_word_class(length, first, last, std::string_view(lowered, length));
        if (word_class >= 0)
            ++m_counts.word_classes[static_cast<std::size_t>(word_class)];
    }
    return end;
}

// Takes one lower-cased letter. `m_letters` and `m_last` go on past the ninth letter while storing
// stops, so a long word is known to be too long and is not mistaken for its beginning. `m_stored`
// needs room for nine letters of up to four bytes, 36 in all.
void ScriptCounter::continue_word(char32_t lower)
{
    if (m_letters == 0)
        m_first = lower;
    m_last = lower;
    ++m_letters;
    if (m_letters <= StoredLetters) {
        char* out = m_stored + m_stored_bytes;
        if (lower < 0x80) {
            out[0] = static_cast<char>(lower);
            m_stored_bytes += 1;
        } else if (lower < 0x800) {
            out[0] = static_cast<char>(0xC0 | (lower >> 6));
            out[1] = static_cast<char>(0x80 | (lower & 0x3F));
            m_stored_bytes += 2;
        } else if (lower < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (lower >> 12));
            out[1] = static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (lower & 0x3F));
            m_stored_bytes += 3;
        } else {
            out[0] = static_cast<char>(0xF0 | (lower >> 18));
            out[1] = static_cast<char>(0x80 | ((lower >> 12) & 0x3F));
            out[2] = static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
            out[3] = static_cast<char>(0x80 | (lower & 0x3F));
            m_stored_bytes += 4;
        }
    }
}

// Counts one character and either extends or ends the open word. Han, kana and Hangul end it, so
// they never enter the word look-up.
void ScriptCounter::feed_char(char32_t c)
{
    if (c < 0x80) {
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
            ++m_counts.latin;
            continue_word(c | 0x20);
        } else {
            classify_word();
        }
        return;
    }
    if (is_han(c) || is_kana(c) || is_hangul(c)) {
        classify_word();
        ++m_counts.cjk;
        if (is_kana(c)) {
            ++m_counts.kana;
        } else if (is_hangul(c)) {
            ++m_counts.hangul;
        } else {
            auto const& tables = han_tables();
            // `flags` has an entry only for characters below 0x10000; those above are searched for
            // in the sorted lists.
            unsigned char flag = c < 0x10000 ? tables.flags[c] : in_table(tables.traditional, c) ? 1 : in_table(tables.simplified, c) ? 2 : 0;
            if (flag == 1)
                ++m_counts.traditional;
            else if (flag == 2)
                ++m_counts.simplified;
        }
        return;
    }
    // The letters of Latin-1, the most frequent beyond ASCII in Latin-script text,
    // without ICU: all but × and ÷ are letters; the capitals lower by 0x20 as ICU's
    // full mapping lowers them, ß and the small letters stay.
    if (c >= 0xC0 && c <= 0xFF) {
        if (c == 0xD7 || c == 0xF7) {
            classify_word();
            return;
        }
        ++m_counts.latin;
        continue_word(c <= 0xDE ? c + 0x20 : c);
        return;
    }
    // Digits, punctuation, spaces and other characters that are not alphabetic end the word and
    // are counted under no script.
    if (c <= 0xA9 || !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
        classify_word();
        return;
    }
    if ((c >= 0xC0 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF)) {
        ++m_counts.latin;
        // These letters are counted in `latin` too, so `vietnamese` and `turkish` are parts of it
        // and can be compared with it as shares. `urdu`, `jawi` and `persian` stand in the same
        // relation to `arabic`.
        if (any_of(c, { 0x102, 0x103, 0x110, 0x111, 0x1A0, 0x1A1, 0x1AF, 0x1B0 }) || (c >= 0x1EA0 && c <= 0x1EF9))
            ++m_counts.vietnamese;
        if (any_of(c, { 0x11E, 0x11F, 0x130, 0x131, 0x15E, 0x15F }))
            ++m_counts.turkish;
    } else if (c >= 0x400 && c <= 0x4FF) {
        ++m_counts.cyrillic;
    } else if ((c >= 0x600 && c <= 0x6FF) || (c >= 0x750 && c <= 0x77F) || (c >= 0x8A0 && c <= 0x8FF)
               || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) {
        ++m_counts.arabic;
        if (any_of(c, { 0x679, 0x688, 0x691, 0x6BA, 0x6BE, 0x6C1, 0x6D2 }))
            ++m_counts.urdu;
        if (any_of(c, { 0x6A0, 0x6A4, 0x6BD, 0x6CF, 0x762 }))
            ++m_counts.jawi;
        if (any_of(c, { 0x67E, 0x686, 0x698, 0x6A9, 0x6AF, 0x6CC }))
            ++m_counts.persian;
    } else if ((c >= 0x5D0 && c <= 0x5EA) || (c >= 0x5EF && c <= 0x5F2) || (c >= 0xFB1D && c <= 0xFB4F)) {
        ++m_counts.hebrew;
    } else if (c >= 0xE00 && c <= 0xE7F) {
        ++m_counts.thai;
    } else {
        ++m_counts.other;
    }
    // The full lower-case mapping: one letter may become two (U+0130 → i + U+0307).
    UChar source[2], lowered[8];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
    // If the mapping fails, the letter is used as it is, so the word keeps its length and is not
    // split.
    if (U_FAILURE(status) || length <= 0) {
        continue_word(c);
        return;
    }
    // Each resulting character is a letter of its own in the word, so U+0130 adds one to `latin`
    // but two to `m_letters`.
    for (int32_t i = 0; i < length;) {
        UChar32 scalar;
        U16_NEXT(lowered, i, length, scalar);
        continue_word(static_cast<char32_t>(scalar));
    }
}

// May be called repeatedly with successive pieces. Each piece has to end between characters, since
// only the open word is carried over, not a partial character.
void ScriptCounter::feed(std::string_view utf8)
{
    auto const* p = reinterpret_cast<unsigned char const*>(utf8.data());
    const unsigned char* han_flags = nullptr;
    for (std::size_t at = 0; at < utf8.size();) {
        // Three-byte characters, most of a CJK text: runs of Han, kana and Hangul are
        // counted here, decoded as decode_utf8_at decodes them; the rest go on below.
        if (p[at] >= 0xE0 && p[at] <= 0xEF && at + 3 <= utf8.size()) {
            auto scalar_at = [&](std::size_t i) {
                return (char32_t(p[i] & 0x0F) << 12) | (char32_t(p[i + 1] & 0x3F) << 6) | char32_t(p[i + 2] & 0x3F);
            };
            // At most 65535 characters a run, so that no packed count overflows.
            std::size_t start = at, end = std::min(utf8.size(), at + 3 * 65535);
            std::uint64_t packed = 0;
            // Stops at the first character that is not three bytes long or has kind 0. When the
            // cap of 65535 ends a longer run, the outer loop starts another where this one
            // stopped.
            while (at + 3 <= end && (p[at] & 0xF0) == 0xE0) {
                char32_t c = scalar_at(at);
                unsigned kind = BmpKinds[c];
                if (kind == 0)
                    break;
                if (kind == 1) {
                    if (!han_flags)
                        han_flags = han_tables().flags.data();
                    kind += han_flags[c];
                }
                packed += KindCounts[kind];
                at += 3;
            }
            // The total comes from the bytes passed, because Han characters in neither list add 0
            // to `packed`. Two kana and one Hangul syllable take 9 bytes, so `cjk` is 3, with 2 in
            // the kana field and 1 in the Hangul field.
            std::uint64_t cjk = (at - start) / 3, traditional = packed & 0xFFFF, simplified = (packed >> 16) & 0xFFFF,
                          kana = (packed >> 32) & 0xFFFF, hangul = packed >> 48;
            if (cjk > 0) {
                // The run ends a word that was open before it. Without this, Latin letters on both
                // sides of a Han run would join into one word.
                if (m_letters > 0)
                    classify_word();
                m_counts.cjk += cjk;
                m_counts.kana += kana;
                m_counts.hangul += hangul;
                m_counts.traditional += traditional;
                m_counts.simplified += simplified;
                continue;
            }
            // The first character was of kind 0, so nothing has been counted yet and `feed_char`
            // takes it alone.
            char32_t c = scalar_at(at);
            at += 3;
            feed_char(c);
            continue;
        }
        // ASCII, the common case: letters continue the word, anything else ends it.
        // Between words, a window of bytes at a time.
        unsigned char c = p[at];
        // The window reads a fixed number of bytes, so the last few of a piece go singly. After a
        // 0 the next letter opens a word, and the window is not tried again until that word ends.
        if (c < 0x80 && m_letters == 0 && at + AsciiWindowSize <= utf8.size()) {
            if (std::size_t taken = feed_ascii_window(p + at)) {
                at += taken;
                continue;
            }
        }
        // The same steps as the ASCII part of `feed_char` with `continue_word`, written out for
        // speed; the two have to stay in agreement.
        if (c < 0x80) {
            unsigned char lower = c | 0x20;
            if (lower >= 'a' && lower <= 'z') {
                ++m_counts.latin;
                if (m_letters == 0)
                    m_first = lower;
                m_last = lower;
                if (++m_letters <= StoredLetters)
                    m_stored[m_stored_bytes++] = static_cast<char>(lower);
            } else if (m_letters > 0) {
                classify_word();
            }
            ++at;
            continue;
        }
        auto decoded = decode_utf8_at(utf8, at);
        at += decoded.length;
        feed_char(decoded.scalar);
    }
}

// Closes a word that runs to the end of the text, then clears the counts, so the counter can start
// on another text.
ScriptCounts ScriptCounter::finish()
{
    classify_word();
    ScriptCounts counts = m_counts;
    m_counts = {};
    return counts;
}

ScriptCounts count_scripts(std::string_view utf8)
{
    ScriptCounter counter;
    counter.feed(utf8);
    return counter.finish();
}

// The range is not moved to character boundaries, so both offsets must lie between characters. A
// word cut by either end is looked up as the part inside, and an empty range feeds nothing.
ScriptCounts count_scripts(const Rope& rope, std::uint64_t from_byte, std::uint64_t to_byte)
{
    ScriptCounter counter;
    rope.for_each_piece(from_byte, to_byte, [&](std::string_view piece) { counter.feed(piece); });
    return counter.finish();
}

// `words` is the caller's word count, weighed against the number of CJK characters. No value is
// returned when both are 0; "und" means there was text but no language could be told. The views
// point to string literals and stay valid.
std::optional<std::string_view> guess_language(const ScriptCounts& c, std::uint64_t words)
{
    if (c.cjk == 0 && words == 0)
        return std::nullopt;
    if (c.cjk != 0 && c.cjk >= words) {
        // Kana is tested first because Japanese text mixes it with many Han characters: 10 kana
        // among 100 are enough for "ja". Korean needs a quarter of Hangul.
        if (c.kana * 10 >= c.cjk)
            return "ja";
        if (c.hangul * 4 >= c.cjk)
            return "ko";
        if (c.traditional > c.simplified)
            return "zh-Hant";
        if (c.traditional < c.simplified)
            return "zh-Hans";
        return "und-Hani";
    }
    enum Script { Latin, Cyrillic, Arabic, Hebrew, Thai, Other };
    const std::uint64_t values[] = { c.latin, c.cyrillic, c.arabic, c.hebrew, c.thai, c.other };
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (values[i] >= values[best])
            best = i;
    if (values[best] == 0)
        return "und";
    switch (best) {
    case Other:
        return "und";
    case Cyrillic:
        return "ru";
    case Hebrew:
        return "he";
    case Thai:
        return "th";
    case Arabic:
        // `c.arabic` is above 0 here, so a count of 0 cannot pass these tests. Urdu goes before
        // Persian because Urdu also uses letters from the Persian set, and would otherwise be
        // taken for it.
        if (c.urdu * 100 >= c.arabic)
            return "ur";
        if (c.jawi * 100 >= c.arabic)
            return "ms-Arab";
        if (c.persian * 50 >= c.arabic)
            return "fa";
        return "ar";
    default:
        break;
    }
    if (c.vietnamese * 100 >= c.latin)
        return "vi";
    if (c.turkish * 100 >= c.latin)
        return "tr";
    // Classes 5 to 7 compete as one candidate, so that words split between Indonesian and Malay do
    // not weaken each other against the other languages.
    const std::uint64_t candidates[] = { c.word_classes[0], c.word_classes[1], c.word_classes[2], c.word_classes[3],
                                         c.word_classes[4], c.word_classes[5] + c.word_classes[6] + c.word_classes[7] };
    std::array<std::uint64_t, 6> sorted;
    std::copy(std::begin(candidates), std::end(candidates), sorted.begin());
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    std::uint64_t top = sorted[0], second = sorted[1];
    // The winner needs at least three words and twice the runner-up: 6 against 3 passes, 5 against
    // 3 does not. This also rules out a tie for first place, so the search below can match only
    // the winner.
    if (top < 3 || top < 2 * second)
        return "und-Latn";
    static constexpr std::string_view Tags[] = { "en", "de", "fr", "es", "pt-BR" };
    for (int i = 0; i < 5; ++i)
        if (candidates[i] == top)
            return Tags[i];
    // Reached only when the joint candidate won. Class 5 helped it win but does not choose between
    // the two: 4 against 2 gives "id", 3 against 2 leaves both tags, and so does 0 against 0.
    std::uint64_t id = c.word_classes[6], ms = c.word_classes[7];
    if (id > 0 && id >= 2 * ms)
        return "id";
    if (ms > 0 && ms >= 2 * id)
        return "ms";
    return "id|ms";
}

}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/rope.h"
#include "text/white_space.h"

namespace kavelu::text {

/// The two word counters of a stretch of text: characters of the scripts written
/// without spaces (Han, kana, Hangul syllables), each a word of its own, and every
/// other word (a run between white space and such characters that holds a letter
/// or a digit; runs of Thai letters split by the Thai dictionary).
struct WordCounts {
    std::uint64_t cjk = 0;
    std::uint64_t other = 0;
    bool operator==(const WordCounts&) const = default;
};

bool is_cjk_word_char(char32_t c);
/// A letter (Alphabetic) or a number (Nd, Nl, No).
bool is_wordy(char32_t c);

/// Counts words over a text given piece by piece (pieces end between characters).
class WordCounter {
public:
    void feed(std::string_view utf8);
    WordCounts finish();

private:
    void feed_char(char32_t c);
    void flush_thai();
    /// The ASCII bytes of a window of the 64 at `p` (at least its first, which is one),
    /// with no Thai run open: the bytes taken.
    std::size_t feed_ascii_window(const unsigned char* p);

    WordCounts m_counts;
    bool m_in_run = false;
    bool m_run_wordy = false;
    bool m_thai_preceded = false;
    bool m_previous_wordy = false;
    std::u32string m_thai;
};

WordCounts word_boundaries(std::string_view utf8);
WordCounts word_boundaries(const Rope& rope, std::uint64_t from_byte, std::uint64_t to_byte);

/// Grows the byte range [from, to) of a text to whole words: back while the character
/// before `from` is neither white space nor CJK, forward while the character at `to`
/// is neither. Thai letters do not stop it. What lies in `near` is read from it.
std::pair<std::uint64_t, std::uint64_t> widen_to_word_edges(const Rope& rope, std::uint64_t from, std::uint64_t to,
                                                            const Rope::ChunkSpan& near = {});

}

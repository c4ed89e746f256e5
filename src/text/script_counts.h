#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/rope.h"

namespace kavelu::text {

/// How many characters of each writing system a stretch of text holds, a few
/// tell-tale letters of single languages, and how many of its short words are common
/// words of eight Latin-script language classes. Counts of neighbouring stretches cut
/// at word edges add up to the count of the whole.
struct ScriptCounts {
    std::array<std::uint64_t, 8> word_classes {};
    std::uint64_t cjk = 0, kana = 0, hangul = 0, traditional = 0, simplified = 0;
    std::uint64_t latin = 0, cyrillic = 0, arabic = 0, urdu = 0, jawi = 0, persian = 0;
    std::uint64_t hebrew = 0, thai = 0, other = 0, vietnamese = 0, turkish = 0;

    ScriptCounts& operator+=(const ScriptCounts& other);
    /// Counter by counter, never below zero.
    ScriptCounts& subtract_floored(const ScriptCounts& other);
    bool operator==(const ScriptCounts&) const = default;
};

/// Counts a text given piece by piece; a word may run across pieces.
class ScriptCounter {
public:
    void feed(std::string_view utf8);
    ScriptCounts finish();

private:
    void feed_char(char32_t c);
    void continue_word(char32_t lower);
    void classify_word();
    /// Between words, the ASCII bytes of a window of the 64 at `p`: its letters counted
    /// and its whole words classified. The bytes taken; none when the window starts a
    /// word longer than itself, or a byte beyond ASCII.
    std::size_t feed_ascii_window(const unsigned char* p);

    ScriptCounts m_counts;
    std::uint64_t m_letters = 0;
    char32_t m_first = 0, m_last = 0;
    char m_stored[40] {};
    std::size_t m_stored_bytes = 0;
};

ScriptCounts count_scripts(std::string_view utf8);
ScriptCounts count_scripts(const Rope& rope, std::uint64_t from_byte, std::uint64_t to_byte);

/// The language tag a text's counts point to ("en", "zh-Hans", "und-Latn", "id|ms" …),
/// given the number of its words that are not CJK characters; none for a text with
/// neither CJK characters nor words.
std::optional<std::string_view> guess_language(const ScriptCounts& counts, std::uint64_t words);

}

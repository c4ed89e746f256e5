/*
 * Checks word counts, reading time, script counts with the language guessed from them, front
 * matter values and the counts a document keeps. Small texts are compared with totals worked out
 * by hand, and generated ones with a second way of reaching the same result: pieces against the
 * whole, or ICU against the project's own tables. The document tests send edits through
 * `apply_changes_to_text` and then recount the entire text, so counts kept up to date by an edit
 * must equal counts made from nothing. Random sources have fixed seeds, so a failing edit or seed
 * number can be run again.
 */
#include <gtest/gtest.h>

#include <random>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "documents/document.h"
#include "text/front_matter.h"
#include "text/script_counts.h"
#include "text/word_count.h"

using namespace kavelu;
using namespace kavelu::text;

// Han, kana and Hangul count one per character, so "한국어 문장입니다" gives 3 + 5 = 8, while other
// scripts count by word. Dots within "0.1.0" and the apostrophe in "c'est" do not split a word,
// marks standing alone count nothing, and Thai is divided without spaces: "ภาษาไทย" is two words.
// The mixed line therefore has 2 characters and 6 words: Mixed, and, English, two Thai words, too.
TEST(WordCounts, HandCountedTexts)
{
    struct Case {
        const char* text;
        std::uint64_t cjk, other;
    };
    const Case cases[] = {
        { "", 0, 0 },
        { "Release 0.1.0", 0, 2 },
        { "—", 0, 0 },
        { "# Title with **bold** words", 0, 4 },
        { "汉字abc", 2, 1 },
        { "漢字かな", 4, 0 },
        { "三つの", 3, 0 },
        { "한국어 문장입니다", 8, 0 },
        { "مرحبا بالعالم، كيف حالك؟", 0, 4 },
        { "Le café, c'est très bon !", 0, 5 },
        { "ภาษาไทย", 0, 2 },
        { "Mixed 中文 and English, ภาษาไทย too.", 2, 6 },
        { "\U00020000", 1, 0 },
        { "a\u00A0b\u3000c", 0, 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto counts = word_boundaries(c.text);
        EXPECT_EQ(counts.cjk, c.cjk);
        EXPECT_EQ(counts.other, c.other);
    }
}

// Both overloads must agree, the one reading a rope and the one reading a plain string.
TEST(WordCounts, PiecesGiveTheSameCountsAsTheWhole)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "word ภาษาไทย 中文 l'homme ";
    Rope rope;
    Rope::Builder builder;
    // Thai and Han characters take three bytes each, so steps of five bytes cut some of them in
    // two and leave the builder to join the halves.
    for (std::size_t at = 0; at < text.size(); at += 5)
        builder.append(std::string_view(text).substr(at, 5));
    rope = builder.finish();
    EXPECT_EQ(word_boundaries(rope, 0, rope.byte_length()), word_boundaries(text));
    EXPECT_EQ(count_scripts(rope, 0, rope.byte_length()), count_scripts(text));
}

// Long ASCII stretches are counted a window of 64 bytes at a time, pieces shorter than a
// window a character at a time: generated texts of words, spaces, punctuation and letters
// beyond ASCII written straight against them count the same both ways.
TEST(WordCounts, WindowsOfAsciiCountAsCharacterByCharacter)
{
    static const char* const Tokens[] = { "the", "The", "and", "of", "der", "und", "le", "que", "de", "não", "für",
                                          "I", "a", "THE", "9", "2026", "x1", "nosotros", "Bagaimana", "merupakan", "tersebut", "café", "naïve", "İstanbul", "Straße",
                                          "中文", "ภาษาไทย", "ヨ", "한", "добро", "مرحبا", "🙂", "—", "l'homme", "e-mail" };
    // The space stands here three times so that it is drawn more often, 3 times in 16.
    static const char Separators[] = { ' ', ' ', ' ', '\n', '\t', '\r', '\v', '\f', '.', ',', '-', '\'', '(', '#', '*', '_' };
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::string text;
        std::size_t size = 1 + random() % 900;
        while (text.size() < size) {
            unsigned kind = random() % 10;
            if (kind < 6) {
                text += Tokens[random() % std::size(Tokens)];
            } else if (kind < 8) {
                // A run of letters, mixed case, up to past a whole window.
                for (std::size_t n = 1 + random() % (random() % 4 == 0 ? 90 : 12); n > 0; --n)
                    text += static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
            } else if (kind < 9) {
                // Up to 70 spaces, so that a whole window can hold no letter at all. The kind left
                // over, 9, adds nothing here and leaves only the separator below.
                text.append(1 + random() % 70, ' ');
            }
            // One time in four nothing is put between two tokens, so a letter beyond ASCII can
            // touch an ASCII run directly.
            if (random() % 4 != 0)
                text += Separators[random() % std::size(Separators)];
        }
        // Pieces of 1 to 63 bytes, each cut between characters.
        WordCounter words;
        // Both counters carry their state from one piece to the next, since a word may be spread
        // over several; `finish` is called once, after the last piece.
        ScriptCounter scripts;
        for (std::size_t at = 0; at < text.size();) {
            // The cut is first moved back to the start of a character, but never to `at` itself,
            // as an empty piece would make the loop stand still.
            std::size_t end = std::min(text.size(), at + 1 + random() % 63);
            while (end > at + 1 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                --end;
            // Runs only when the cut came back to `at + 1` inside the first character. With four
            // bytes at `at` and a cut at `at + 2`, the cut goes back to `at + 1` and then forward
            // to `at + 4`, so the character stays whole.
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            words.feed(std::string_view(text).substr(at, end - at));
            scripts.feed(std::string_view(text).substr(at, end - at));
            at = end;
        }
        ASSERT_EQ(word_boundaries(text), words.finish()) << "seed " << seed << ": " << text;
        ASSERT_EQ(count_scripts(text), scripts.finish()) << "seed " << seed << ": " << text;
    }
}

// Part minutes round up: 400 of the first count make one minute and 401 make two. Without a word
// the third argument decides: 0 gives no minutes, while 3 still gives one.
TEST(ReadingTime, Rounding)
{
    EXPECT_EQ(filesystem::reading_minutes({ 0, 1 }, 1), 1u);
    EXPECT_EQ(filesystem::reading_minutes({ 0, 231 }, 1000), 2u);
    EXPECT_EQ(filesystem::reading_minutes({ 400, 0 }, 1200), 1u);
    EXPECT_EQ(filesystem::reading_minutes({ 401, 0 }, 1203), 2u);
    EXPECT_EQ(filesystem::reading_minutes({ 0, 0 }, 0), 0u);
    EXPECT_EQ(filesystem::reading_minutes({ 0, 0 }, 3), 1u);
}

// ICU is the reference for each code point from U+0080 to U+024F.
TEST(ScriptCounts, LatinOneLettersCountAsIcuTellsThem)
{
    for (char32_t c = 0x80; c <= 0x24F; ++c) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        bool letter = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
        auto type = u_charType(static_cast<UChar32>(c));
        // Numbers beyond the decimal digits are wordy too, such as ² and ½.
        EXPECT_EQ(is_wordy(c), letter || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER);
        std::string text;
        append_utf8(text, c);
        // ª, µ and º are letters below U+00C0: they are wordy but do not count as Latin.
        EXPECT_EQ(count_scripts(text).latin, letter && c >= 0xC0 ? 1u : 0u);
    }
    // Common words in capitals are the same words as in small letters.
    const std::pair<const char*, const char*> words[] = {
        { "für", "FÜR" }, { "über", "ÜBER" }, { "être", "ÊTRE" }, { "été", "ÉTÉ" }, { "très", "TRÈS" }, { "était", "ÉTAIT" },
        { "même", "MÊME" }, { "más", "MÁS" }, { "también", "TAMBIÉN" }, { "él", "ÉL" }, { "qué", "QUÉ" }, { "había", "HABÍA" },
        { "não", "NÃO" }, { "são", "SÃO" }, { "já", "JÁ" }, { "você", "VOCÊ" }, { "então", "ENTÃO" }, { "até", "ATÉ" },
        { "nós", "NÓS" }, { "só", "SÓ" },
    };
    for (auto [small, capitals] : words) {
        SCOPED_TRACE(small);
        ScriptCounts counts = count_scripts(small);
        EXPECT_EQ(count_scripts(capitals), counts);
        // Equal counts alone would also hold if neither spelling were recognised, so at least one
        // word class must have counted the word.
        std::uint64_t classified = 0;
        for (auto n : counts.word_classes)
            classified += n;
        EXPECT_GE(classified, 1u);
    }
}

TEST(ScriptCounts, CountsAndGuesses)
{
    // Five words of three letters make 15, and "The", "and", "the" are the three of class 0. With
    // the second "the" replaced by "a", the guess falls back to the script alone.
    auto cat = count_scripts("The cat and the dog.");
    EXPECT_EQ(cat.latin, 15u);
    EXPECT_EQ(cat.word_classes[0], 3u);
    EXPECT_EQ(guess_language(cat, 5), "en");
    EXPECT_EQ(guess_language(count_scripts("The cat and a dog."), 5), "und-Latn");

    auto long_word = count_scripts("Straßenbahnhaltestelle");
    EXPECT_EQ(long_word.latin, 22u);
    EXPECT_EQ(count_scripts("Über").word_classes[1], 1u);
    // The apostrophe is no letter, which leaves 1 + 5 = 6, and neither side of it adds to class 2.
    auto split = count_scripts("l'homme");
    EXPECT_EQ(split.word_classes[2], 0u);
    EXPECT_EQ(split.latin, 6u);
    auto dotted = count_scripts("İ");
    EXPECT_EQ(dotted.latin, 1u);
    EXPECT_EQ(dotted.turkish, 1u);

    struct Guess {
        std::string text;
        std::uint64_t words;
        // No value means no guess was made, which differs from "und", the answer for text with
        // words but no language to name.
        std::optional<std::string_view> tag;
    };
    std::string kana9 = std::string(9 * 3, '\0'), kana10;
    kana9.clear();
    for (int i = 0; i < 9; ++i)
        kana9 += "か";
    // Together with the kana this makes shares of exactly one hundred characters: 9 kana and 91
    // Han stay "und-Hani". One kana more and one Han fewer, dropped by `substr(3)` as it takes
    // three bytes, give 10 to 90 and "ja".
    std::string han91;
    for (int i = 0; i < 91; ++i)
        han91 += "中";
    // One telling letter after these makes 1 in 100, which is enough for Vietnamese or Turkish.
    std::string latin99(99, 'a');
    // Words that Indonesian and Malay share give "id|ms" until one that belongs to a single
    // language, "bisa" or "boleh", settles it.
    const Guess guesses[] = {
        { "", 0, std::nullopt },
        { kana9 + han91, 0, "und-Hani" },
        { kana9 + "か" + han91.substr(3), 0, "ja" },
        { "們们們", 0, "zh-Hant" },
        { "们", 0, "zh-Hans" },
        { "한국어中", 0, "ko" },
        { "abc абв", 2, "ru" },
        { "ภาษ ሀሁሂ", 2, "und" },
        { latin99 + "ơ", 1, "vi" },
        { latin99 + "ş", 1, "tr" },
        { "yang dan di", 3, "id|ms" },
        { "yang dan di bisa", 4, "id" },
        { "boleh yang dan", 3, "ms" },
        { "123 !!", 2, "und" },
        { "שלום עולם", 2, "he" },
    };
    for (auto const& g : guesses) {
        SCOPED_TRACE(g.text);
        EXPECT_EQ(guess_language(count_scripts(g.text), g.words), g.tag);
    }
    // Arabic script: the tell-tale letters of Persian and Urdu.
    std::string arabic;
    // Each text below has 200 letters. Four Persian ones, 2 in 100, give "fa" and three do not;
    // for Urdu two, 1 in 100, are enough.
    for (int i = 0; i < 196; ++i)
        arabic += "ب";
    EXPECT_EQ(guess_language(count_scripts(arabic + "پپپپ"), 1), "fa");
    EXPECT_EQ(guess_language(count_scripts(arabic + "بپپپ"), 1), "ar");
    EXPECT_EQ(guess_language(count_scripts(arabic + "ببٹٹ"), 1), "ur");

    ScriptCounts small = count_scripts("ab"), large = count_scripts("abcdef");
    // The counts are unsigned, so 2 - 6 must stop at 0 and not wrap round to a huge number.
    small.subtract_floored(large);
    EXPECT_EQ(small.latin, 0u);
}

TEST(FrontMatter, Values)
{
    struct Case {
        std::string text;
        const char* key;
        std::optional<std::string> value;
    };
    std::string sixty_four_lines = "---\n";
    for (int i = 0; i < 63; ++i)
        sixty_four_lines += "x: 1\n";
    // The opening fence must be exact, but a closing one may be absent. "..." ends a block of
    // dashes, not one of pluses. An indented key is passed over, and "#" starts a comment only
    // after a space, so "C#" stays whole. A key with nothing after it gives an empty string, not a
    // missing value.
    const Case cases[] = {
        { "---\nlang: fr\n", "lang", "fr" },
        { " ---\nlang: fr\n---\n", "lang", std::nullopt },
        { "----\nlang: fr\n", "lang", std::nullopt },
        { "---\n...\nlang: fr\n", "lang", std::nullopt },
        { "+++\n...\nlang = 'pt_br'\n+++\n", "lang", "pt_br" },
        { "---\nlanguage: en\n  lang: en\nlang : de\n", "lang", "de" },
        { "---\ntitle: Issue #5\n", "title", "Issue" },
        { "---\ntitle: C#\n", "title", "C#" },
        { "---\ntitle: 'It''s'\n", "title", "It''s" },
        { "---\ntitle: ''x''\n", "title", "x" },
        { "---\ntitle: 'Notes '\n", "title", "Notes " },
        { "---\ntitle:\n", "title", "" },
        { "---\r\nlang:en\r\n---\r\n", "lang", "en" },
        { sixty_four_lines + "lang: en\n", "lang", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(front_matter_value(Rope(c.text), c.key), c.value);
    }
}

TEST(FrontMatter, LanguageTags)
{
    struct Case {
        const char* value;
        std::optional<std::string> tag;
    };
    // Regions become capitals, scripts get one capital, and what follows "x" is small. Chinese is
    // reduced to its script, taken from the region if need be: "zh-tw" becomes "zh-Hant", while
    // "zh-US" tells no script and is refused. Also refused are empty subtags, overlong ones and
    // first parts of one or four letters.
    const Case cases[] = {
        { "pt_br", "pt-BR" }, { "EN-us", "en-US" }, { "sr-latn-rs", "sr-Latn-RS" }, { "de-ch-1996", "de-CH-1996" },
        { "en-x-TEST", "en-x-test" }, { "zh-cmn", std::nullopt }, { "yue-HK", "yue-HK" }, { "zh-tw", "zh-Hant" },
        { "zh-HK", "zh-Hant" }, { "zh-hant-tw", "zh-Hant" }, { "zh-SG", "zh-Hans" }, { "zh-Hans", "zh-Hans" },
        { "zh", std::nullopt }, { "zh-US", std::nullopt }, { "zh-yue", std::nullopt }, { "e", std::nullopt },
        { "engl", std::nullopt }, { "en-", std::nullopt }, { "en--US", std::nullopt }, { "en-toolongsub", std::nullopt },
        { "ja_JP.UTF-8", std::nullopt }, { "français", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(normalize_language_tag(c.value), c.tag);
    }
    EXPECT_EQ(front_matter_language(Rope("---\nlang: EN-us\n---\nText")), "en-US");
}

TEST(DocumentCounts, EditsKeepTheCountsOfAFreshCount)
{
    const char* const pieces[] = { "a", " ", "word", "中", "ภาษาไทย", "\n", "l'", "—", "\U0001F600", "é", "two words" };
    std::mt19937 random(11);
    filesystem::Document document;
    document.text = Rope("The cat and the dog. 中文 ภาษาไทย words");
    for (int edit = 0; edit < 1500; ++edit) {
        std::uint64_t length = document.text.utf16_length();
        std::uniform_int_distribution<std::uint64_t> at(0, length);
        std::uint64_t a = at(random), b = at(random);
        if (a > b)
            std::swap(a, b);
        // Keeps removals to 12 units at most, so that the text is not emptied by a few large ones.
        if (b - a > 12)
            b = a + random() % 12;
        std::string insert = pieces[random() % std::size(pieces)];
        if (edit % 3 == 0)
            insert.clear();
        std::vector<filesystem::TextChange> changes { { a, b, insert } };
        // A second change in the same call, one unit past the first; the bound is taken from the
        // length before either is applied.
        if (edit % 5 == 0 && b + 2 <= length)
            changes.push_back({ b + 1, b + 2, "x y" });
        filesystem::apply_changes_to_text(document, changes);
        // The revision rises by one for each call, not for each change in it.
        ASSERT_EQ(document.revision, static_cast<std::uint64_t>(edit + 1));
        std::string whole = document.text.to_string();
        // Nothing counted this document beforehand, so the first call must also create the counts.
        ASSERT_EQ(document.counts->words, word_boundaries(whole)) << whole;
        ASSERT_EQ(document.counts->scripts, count_scripts(whole)) << whole;
    }
}

// A text of many chunks, edited right at and around the ends of its chunks: the
// reads around an edit that are taken from the chunk it begins in, and those that
// reach into the chunks beside it, count as a fresh count does.
TEST(DocumentCounts, EditsAtTheEndsOfChunksKeepTheCountsOfAFreshCount)
{
    const char* const words[] = { "word", "中文", "ภาษาไทย", "café", "\U0001F600x", "l'été", "\n\n" };
    std::mt19937 random(7);
    std::string text;
    while (text.size() < 40000) {
        text += words[random() % std::size(words)];
        text += random() % 4 ? " " : "";
    }
    const char* const pieces[] = { "", "x", " ", "é", "中", "\U0001F600", "a b" };
    filesystem::Document document;
    document.text = Rope(text);
    for (int edit = 0; edit < 500; ++edit) {
        Rope::ChunkSpan chunk;
        std::uint64_t length = document.text.utf16_length();
        // Called only to fill `chunk`; the byte offset is not needed.
        document.text.utf16_to_byte(random() % (length + 1), chunk);
        std::uint64_t end = random() % 2 ? chunk.utf16 : chunk.utf16 + chunk.units;
        // From two units before the chunk's end to two after it: an end at 1000 gives 998 to 1002.
        // The subtraction takes no more than `end`, so at 0 the unsigned value cannot wrap.
        std::uint64_t a = std::min(length, end + random() % 5 - std::min<std::uint64_t>(end, 2));
        std::uint64_t b = std::min(length, a + random() % 4);
        filesystem::apply_changes_to_text(document, { { a, b, pieces[random() % std::size(pieces)] } });
        std::string whole = document.text.to_string();
        ASSERT_EQ(document.counts->words, word_boundaries(whole)) << "edit " << edit;
        ASSERT_EQ(document.counts->scripts, count_scripts(whole)) << "edit " << edit;
    }
}

// Words longer than the windows the edges of an edit are sought in, of characters of
// two, three and four bytes, so that the windows begin and end inside characters.
TEST(DocumentCounts, EditsInsideLongWordsKeepTheCountsOfAFreshCount)
{
    std::string text;
    // The four runs take 300, 450, 600 and 300 bytes and follow each other without a space.
    for (const char* run : { "é", "ภ", "\U0001F600", "ab" })
        for (int i = 0; i < 150; ++i)
            text += run;
    text = "one " + text + " two " + text + "\n";
    const char* const pieces[] = { "", "x", " ", "é", "\U0001F600" };
    std::mt19937 random(5);
    filesystem::Document document;
    document.text = Rope(text);
    for (int edit = 0; edit < 600; ++edit) {
        std::uint64_t length = document.text.utf16_length();
        // An emoji is two UTF-16 units, so an edit may begin or end between its halves.
        std::uint64_t a = random() % (length + 1), b = std::min(length, a + random() % 3);
        filesystem::apply_changes_to_text(document, { { a, b, pieces[random() % std::size(pieces)] } });
        std::string whole = document.text.to_string();
        ASSERT_EQ(document.counts->words, word_boundaries(whole)) << "edit " << edit;
        ASSERT_EQ(document.counts->scripts, count_scripts(whole)) << "edit " << edit;
    }
}

// An "x" inside "hello" leaves two words, a space there makes "he xllo world" three, and removing
// it joins them again.
TEST(DocumentCounts, TypingChangesWordsAsExpected)
{
    filesystem::Document document;
    document.text = Rope("hello world");
    EXPECT_EQ(filesystem::document_info(document).words, 2u);
    filesystem::apply_changes_to_text(document, { { 2, 2, "x" } });
    EXPECT_EQ(filesystem::document_info(document).words, 2u);
    filesystem::apply_changes_to_text(document, { { 2, 2, " " } });
    EXPECT_EQ(filesystem::document_info(document).words, 3u);
    filesystem::apply_changes_to_text(document, { { 2, 3, "" } });
    EXPECT_EQ(filesystem::document_info(document).words, 2u);
    document.text = Rope("\U00020000\n");
    // Text assigned directly does not pass through `apply_changes_to_text`, so the counts of the
    // former text must be dropped by hand.
    document.counts.reset();
    auto info = filesystem::document_info(document);
    // Characters are UTF-16 units here: the surrogate pair and the line break make 3, against 4 +
    // 1 = 5 bytes. The break at the end opens a second, empty line.
    EXPECT_EQ(info.chars, 3u);
    EXPECT_EQ(info.bytes, 5u);
    EXPECT_EQ(info.words, 1u);
    EXPECT_EQ(info.lines, 2u);
}

TEST(DocumentCounts, LongTextsCountedInStretchesMatchOneCount)
{
    std::string text;
    std::mt19937 random(3);
    const char* const pieces[] = { "word ", "中文", "ภาษาไทย ", "l'homme ", "the ", "\n", "—", "Über " };
    // Just over 9 MiB. Several pieces carry no space, so words also form across their joins.
    while (text.size() < (9u << 20))
        text += pieces[random() % std::size(pieces)];
    filesystem::Document document;
    document.text = Rope(text);
    auto const& counts = filesystem::count_text_range(document);
    EXPECT_EQ(counts.words, word_boundaries(text));
    EXPECT_EQ(counts.scripts, count_scripts(text));
}

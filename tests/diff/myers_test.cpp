/*
 * Checks difference scripts over bytes, integers and Unicode characters. Replaying a script with
 * expect_script_transforms shows that it is valid, and count_changes shows how long it is; the
 * tests need both, since a valid script may still be longer than necessary. Fixed cases pin exact
 * counts, while the random rounds compare against the number of edits made or against a second,
 * direct run. The generators have fixed seeds, so a failing round can be repeated.
 */
#include <gtest/gtest.h>

#include "base/utf8.h"

#include <random>
#include <span>
#include <string>

#include "diff/characters.h"
#include "diff/myers.h"

namespace kavelu::diff {
namespace {

// Replays a script on the old sequence; it must give the new one, with every
// index in order and every equal step really equal.
template<typename T>
void expect_script_transforms(const std::vector<T>& old_items, const std::vector<T>& new_items, const std::vector<Operation>& script)
{
    // Positions reached so far in both sequences. A step must start exactly where the last one
    // ended, which rules out gaps and overlaps, and the checks after the loop rule out a script
    // that stops early.
    std::size_t old_at = 0, new_at = 0;
    for (auto const& step : script) {
        ASSERT_EQ(step.old_index, old_at);
        ASSERT_EQ(step.new_index, new_at);
        if (step.kind == OperationKind::Equal) {
            for (std::size_t i = 0; i < step.old_length; ++i)
                ASSERT_EQ(old_items[old_at + i], new_items[new_at + i]);
        }
        old_at += step.old_length;
        new_at += step.new_length;
    }
    EXPECT_EQ(old_at, old_items.size());
    EXPECT_EQ(new_at, new_items.size());
}

// The items are single bytes here, so a character outside ASCII would count as several.
std::vector<Operation> diff_strings(std::string_view a, std::string_view b, Deadline deadline = {})
{
    return diff<char>(std::span<const char>(a.data(), a.size()), std::span<const char>(b.data(), b.size()), deadline);
}

TEST(MyersTest, GivesTheShortestScriptForSmallCases)
{
    struct Case {
        char const* old_text;
        char const* new_text;
        std::size_t added;
        std::size_t removed;
    };
    // The counts follow from the longest common subsequence. For abcabba and cbabac it has 4
    // letters, so 7 - 4 = 3 are removed and 6 - 4 = 2 added; kitten and sitting share ittn, which
    // gives 2 removed and 3 added.
    Case const cases[] = {
        { "", "", 0, 0 },
        { "abc", "abc", 0, 0 },
        { "", "abc", 3, 0 },
        { "abc", "", 0, 3 },
        { "abcabba", "cbabac", 2, 3 },
        { "kitten", "sitting", 3, 2 },
        { "abc", "axc", 1, 1 },
        { "abcdef", "abdef", 0, 1 },
    };
    for (auto const& c : cases) {
        auto const script = diff_strings(c.old_text, c.new_text);
        auto const counts = count_changes(script);
        EXPECT_EQ(counts.added, c.added) << c.old_text << " → " << c.new_text;
        EXPECT_EQ(counts.removed, c.removed) << c.old_text << " → " << c.new_text;
        std::string a = c.old_text, b = c.new_text;
        expect_script_transforms(std::vector<char>(a.begin(), a.end()), std::vector<char>(b.begin(), b.end()), script);
    }
}

TEST(MyersTest, GroupsADeletionAndAnInsertionBetweenEqualRunsIntoOneReplacement)
{
    auto const script = diff_strings("abXYcd", "abZcd");
    ASSERT_EQ(script.size(), 3u);
    // The numbers are old index, old length, new index and new length: XY at 2 gives way to the
    // single Z at 2. A plain insertion has old length 0 and a plain deletion new length 0.
    EXPECT_EQ(script[1], (Operation { OperationKind::Replace, 2, 2, 2, 1 }));
    EXPECT_EQ(diff_strings("abcd", "abXcd")[1], (Operation { OperationKind::Insert, 2, 0, 2, 1 }));
    EXPECT_EQ(diff_strings("abXcd", "abcd")[1], (Operation { OperationKind::Delete, 2, 1, 2, 0 }));
}

TEST(MyersTest, RandomEditsAreReplayedAndNeverLongerThanTheEditsMade)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<int> old_items(random() % 60);
        // Only four different values, so items repeat often and many alignments compete.
        for (auto& item : old_items)
            item = static_cast<int>(random() % 4);
        auto new_items = old_items;
        std::size_t edits = random() % 8;
        for (std::size_t e = 0; e < edits; ++e) {
            // An empty list always takes the insertion, because there is nothing to erase and the
            // remainder by its size would divide by zero.
            if (!new_items.empty() && random() % 2)
                new_items.erase(new_items.begin() + static_cast<long>(random() % new_items.size()));
            else
                new_items.insert(new_items.begin() + static_cast<long>(random() % (new_items.size() + 1)), static_cast<int>(random() % 4));
        }
        auto const script = diff<int>(std::span<const int>(old_items), std::span<const int>(new_items));
        expect_script_transforms(old_items, new_items, script);
        auto const counts = count_changes(script);
        // An edit adds or removes one item, so the edits themselves are a script of that length
        // and the shortest cannot be longer. It may be shorter, as when an inserted item is erased
        // again.
        EXPECT_LE(counts.added + counts.removed, edits);
        EXPECT_EQ(old_items.size() - counts.removed + counts.added, new_items.size());
    }
}

TEST(MyersTest, APassedDeadlineGivesACoarserButCompleteScript)
{
    std::mt19937 random(3);
    std::vector<int> a(5000), b(5000);
    for (auto& x : a)
        x = static_cast<int>(random() % 50);
    for (auto& x : b)
        x = static_cast<int>(random() % 50);
    // The value 99 lies outside the random range of 0 to 49, so the two lists share a first item
    // that occurs nowhere else.
    a[0] = b[0] = 99;
    // The deadline is already reached when the work starts. What remains is one equal step for the
    // shared first item and one replacement of the other 4999 on both sides.
    auto const script = diff<int>(std::span<const int>(a), std::span<const int>(b), Deadline(Deadline::Clock::now()));
    expect_script_transforms(a, b, script);
    ASSERT_EQ(script.size(), 2u);
    EXPECT_EQ(script[1], (Operation { OperationKind::Replace, 1, 4999, 1, 4999 }));
}

TEST(CharacterDiffTest, ScriptsIndexCharactersWhateverTheSharedHeadAndTail)
{
    std::mt19937 random(5);
    // These characters take one, two, three, four and one bytes in UTF-8, so an index counted in
    // bytes would soon disagree with one counted in characters.
    std::u32string const alphabet = U"aé漢😀 ";
    auto encode = [](const std::u32string& chars) {
        std::string out;
        for (char32_t c : chars) {
            kavelu::text::append_utf8(out, c);
        }
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        std::u32string a(random() % 12, U'a'), b;
        for (auto& c : a)
            c = alphabet[random() % alphabet.size()];
        b = a;
        // Counts down to and including zero, so one to three edits are made.
        for (int e = random() % 3; e >= 0; --e) {
            if (!b.empty() && random() % 2)
                b.erase(random() % b.size(), 1);
            else
                b.insert(b.begin() + static_cast<long>(random() % (b.size() + 1)), alphabet[random() % alphabet.size()]);
        }
        auto const script = diff_characters(encode(a), encode(b), {});
        // The difference was given UTF-8, but the replay runs on whole characters, so the script
        // must index characters.
        expect_script_transforms(std::vector<char32_t>(a.begin(), a.end()), std::vector<char32_t>(b.begin(), b.end()), script);
        auto const direct = count_changes(diff<char32_t>(std::span<const char32_t>(a.data(), a.size()), std::span<const char32_t>(b.data(), b.size())));
        auto const counts = count_changes(script);
        // Only the totals are compared, since two scripts of equal length may place their steps
        // differently.
        EXPECT_EQ(counts.added + counts.removed, direct.added + direct.removed);
    }
}

TEST(CharacterDiffTest, CountsUnicodeScalarValues)
{
    EXPECT_EQ(scalar_values("aé漢😀"), U"aé漢😀");
    auto const counts = count_changes(diff_characters("héllo wörld", "hello wörld!", {}));
    // The é is replaced by e, one removed and one added, and the exclamation mark is the second
    // addition. Counted in bytes, é alone would be two removals.
    EXPECT_EQ(counts.added, 2u);
    EXPECT_EQ(counts.removed, 1u);
}

}
}

/*
 * Checks the way from a search query to its matches: turning the query into an expression, judging
 * whether a span stands as a whole word, and stepping through the matches in a text. The
 * language-dependent expressions are compared as text and also compiled and run. Offsets are in
 * bytes throughout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/pattern.h"

using kavelu::records::Query;
using kavelu::search::is_whole_word_match;
using kavelu::search::joins_word;
using kavelu::search::MatchIterator;
using kavelu::search::Regex;
using kavelu::search::RegexOptions;
using kavelu::search::search_pattern;

namespace {

// Leaves `regex` unset, so the pattern counts as literal text and its special characters get
// escaped.
Query plain(std::string pattern, std::string lang = "", bool case_sensitive = false)
{
    return Query { .pattern = std::move(pattern), .case_sensitive = case_sensitive, .lang = std::move(lang) };
}

TEST(SearchPattern, EscapesAndFoldsAsTheQuerySays)
{
    // Each i-like letter becomes a class of itself and its own case partner, with case folding off
    // inside it, so `I` pairs with `ı` and not with `i`.
    const std::string Turkic = "(?-i:[Iı])ş(?-i:[Iı])k";
    struct Case {
        Query query;
        std::string expression;
    };
    // The language tag is compared without regard to case and may carry a region after a hyphen,
    // but not after an underscore. A case-sensitive query or a regex query keeps its text
    // unchanged.
    const Case cases[] = {
        { plain("a.b(c)"), "a\\.b\\(c\\)" },
        { plain("abc123"), "abc123" },
        { plain("#$&()*+-.?[\\]^{|}~"), "\\#\\$\\&\\(\\)\\*\\+\\-\\.\\?\\[\\\\\\]\\^\\{\\|\\}\\~" },
        { plain("a b,c/\"'"), "a b,c/\"'" },
        { plain("Işık", "tr"), Turkic },
        { plain("Işık", "TR"), Turkic },
        { plain("Işık", "tr-TR"), Turkic },
        { plain("Işık", "tr_TR"), "Işık" },
        { plain("Işık", "de"), "Işık" },
        { plain("Işık", ""), "Işık" },
        { plain("Işık", "tr", true), "Işık" },
        { Query { .pattern = "Işık", .regex = true, .lang = "tr" }, "Işık" },
        { plain("iz.", "az"), "(?-i:[iİ])z\\." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(search_pattern(c.query), c.expression) << c.query.pattern << " " << c.query.lang;
    EXPECT_EQ(search_pattern(plain("a.b(c)")).size(), 9u);
    // Bytes, not characters: 11 for each of the two classes, 2 for `ş` and 1 for `k`.
    EXPECT_EQ(search_pattern(plain("Işık", "tr")).size(), 25u);
}

TEST(SearchPattern, TurkicClassesFindOnlyTheirOwnLetters)
{
    auto regex = Regex::compile(search_pattern(plain("iz", "az")), RegexOptions { .caseless = true });
    ASSERT_TRUE(regex.has_value()) << regex.error().text();
    for (std::string found : { "iz", "İZ", "İz" })
        EXPECT_TRUE(regex->find_bounds(found).value().has_value()) << found;
    // The `z` still folds, but `I` is not in the class `[iİ]` and folding is off there.
    EXPECT_FALSE(regex->find_bounds("IZ").value().has_value());
}

TEST(WholeWord, EdgesJoinOnlyWithinOneWord)
{
    struct Case {
        std::string text;
        // The match: the first occurrence of this text at or after `from`.
        std::string match;
        // Also places an empty match, since searching for empty text finds it right at `from`.
        std::size_t from;
        bool whole;
    };
    // Letters and digits join, while an underscore or a change between Han and Latin script does
    // not. A match that begins with a hyphen is still not whole directly after a letter.
    const Case cases[] = {
        { "concat", "cat", 0, false },
        { "a cat b", "cat", 0, true },
        { "cat", "cat", 0, true },
        { "_cat_", "cat", 0, true },
        { "end.cat", "cat", 0, true },
        { "猫cat", "cat", 0, true },
        { "a猫", "猫", 0, true },
        { "x猫y", "猫", 0, true },
        { "cat7", "cat", 0, false },
        { "ab-cd", "-cd", 0, false },
        { "ab -cd", "-cd", 0, true },
        { "ab", "", 1, false },
        { "a  b", "", 2, true },
        { "가cat", "cat", 0, true },
        { "catｶ", "cat", 0, true },
        { "ａcat", "cat", 0, false },
        { "catａ", "cat", 0, false },
        { "ⅻcat", "cat", 0, false },
        { "²cat", "cat", 0, false },
    };
    for (const auto& c : cases) {
        std::size_t start = c.text.find(c.match, c.from);
        ASSERT_NE(start, std::string::npos) << c.text;
        EXPECT_EQ(is_whole_word_match(c.text, start, start + c.match.size()), c.whole) << c.text << " / " << c.match;
    }
    // The order of the arguments matters: `a` then nothing does not join, nothing then `a` does.
    EXPECT_FALSE(joins_word(U'a', std::nullopt));
    EXPECT_TRUE(joins_word(std::nullopt, U'a'));
    EXPECT_FALSE(joins_word(U'猫', U'a'));
    EXPECT_FALSE(joins_word(U'a', U'_'));
}

std::vector<std::pair<std::size_t, std::size_t>> all_matches(std::string pattern, std::string text, bool whole = false)
{
    auto regex = Regex::compile(pattern).value();
    MatchIterator matches(regex, text, whole);
    std::vector<std::pair<std::size_t, std::size_t>> out;
    while (auto next = matches.next().value())
        out.emplace_back(next->begin, next->end);
    return out;
}

TEST(MatchIterator, StepsOverEmptyMatchesOneCharacterAtATime)
{
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(all_matches("a", "banana"), (Spans { { 1, 2 }, { 3, 4 }, { 5, 6 } }));
    // `é` takes bytes 1 to 3, so the step after the empty match at 1 lands on 3, never inside the
    // character.
    EXPECT_EQ(all_matches("x*", "aé"), (Spans { { 0, 0 }, { 1, 1 }, { 3, 3 } }));
    // No empty match is given at 3, where the match before it ended.
    EXPECT_EQ(all_matches("a*", "baa"), (Spans { { 0, 0 }, { 1, 3 } }));
    EXPECT_EQ(all_matches("a*", ""), (Spans { { 0, 0 } }));
    EXPECT_EQ(all_matches("a", "aaa", true), Spans {});
}

}

/*
 * Tests the search at its three entry points: search_document on one string with a base offset,
 * handle_text_search on a list of separately placed segments, and handle_file_search on a range of
 * a rope. Tables of cases pair a query with the matches, inserted text or error key it should
 * give. All offsets are UTF-16 units of the whole document, while the pattern's length limit
 * counts bytes. With a replacement, a plan also carries changes that run parallel to its matches.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "search/document_search.h"

using kavelu::Error;
using kavelu::ErrorKind;
using kavelu::records::Query;
using kavelu::records::TextSegment;
using kavelu::search::handle_file_search;
using kavelu::search::handle_text_search;
using kavelu::search::search_document;
using kavelu::search::SearchMatch;
using kavelu::text::Rope;

namespace {

Query find_regex(std::string pattern)
{
    return Query { .pattern = std::move(pattern), .regex = true, .case_sensitive = true };
}

Query find_plain(std::string pattern, bool case_sensitive = true)
{
    return Query { .pattern = std::move(pattern), .case_sensitive = case_sensitive };
}

std::string error_key(const Error& error)
{
    // An empty key stands for an error that is not localized, so it cannot be mistaken for one of
    // the expected keys.
    return error.kind() == ErrorKind::Localized ? error.message()->key() : "";
}

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(SearchDocument, MatchesAsOffsetsOfTheWhole)
{
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t base;
        Query query;
        std::vector<SearchMatch> matches;
    };
    Query whole_ab = find_plain("ab");
    whole_ab.whole_word = true;
    Query whole_x = find_regex("x*");
    whole_x.whole_word = true;
    // In "baaac" the run of a's is 1..4; the empty match at 4 touches its end and is skipped,
    // while the one at 5 is kept. In "xab ab" the hit at 1 fails the word check because of the x
    // before it, and the search goes on from 2 to find 4..6. In the astral case the emoji is four
    // bytes but two UTF-16 units, so with base 10 the x lies at 12.
    const Case cases[] = {
        { "line starts", "a\nb", 0, find_regex("^"), { { 0, 0 }, { 2, 2 } } },
        { "empty after a match is passed over", "baaac", 0, find_regex("a*"), { { 0, 0 }, { 1, 4 }, { 5, 5 } } },
        { "whole word resumes one character on", "xab ab", 0, whole_ab, { { 4, 6 } } },
        { "whole word never empty", "a x xx", 0, whole_x, { { 2, 3 }, { 4, 6 } } },
        { "astral counts two", "\xF0\x9F\x98\x80x", 10, find_plain("x"), { { 12, 13 } } },
        { "caseless folds accents", "\xC3\xA9", 0, find_plain("\xC3\x89", false), { { 0, 1 } } },
        { "case kept", "\xC3\xA9", 0, find_plain("\xC3\x89", true), {} },
        { "plain dots are literal", "a.b axb", 0, find_plain("a.b"), { { 0, 3 } } },
        { "pattern of 4,096 bytes", std::string(4096, 'a'), 0, find_plain(std::string(4096, 'a')), { { 0, 4096 } } },
    };
    for (const auto& c : cases) {
        auto plan = search_document(c.text, c.base, 7, c.query, std::nullopt);
        ASSERT_TRUE(plan.has_value()) << c.name << ": " << kavelu::debug_error(plan.error());
        EXPECT_EQ(plan->matches, c.matches) << c.name;
        // Without a replacement a plan has matches only.
        EXPECT_TRUE(plan->changes.empty()) << c.name;
        EXPECT_EQ(plan->revision, 7u) << c.name;
        EXPECT_FALSE(plan->truncated) << c.name;
    }
}

TEST(SearchDocument, KeepsTwoThousandAndSaysWhenMoreExist)
{
    // Exactly 2,000 matches are complete; only the 2,001st sets the flag. The last one kept is
    // number 1,999 counting from zero, at 2 * 1999 = 3998.
    for (std::size_t count : { 2000u, 2001u }) {
        auto plan = search_document(repeated("x ", count), 0, 0, find_plain("x"), std::string("y"));
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->matches.size(), 2000u);
        EXPECT_EQ(plan->changes.size(), 2000u);
        EXPECT_EQ(plan->truncated, count == 2001u);
        EXPECT_EQ(plan->matches.back().from, 3998u);
    }
}

TEST(SearchDocument, ExpandsReplacements)
{
    struct Case {
        Query query;
        std::string text;
        std::string replacement;
        std::string insert;
    };
    // A plain query inserts its replacement as it stands. For a regex, "$$" gives one dollar sign,
    // and a group that is unknown or took no part gives nothing. A name runs as far as it can, so
    // "$1x" asks for a group "1x" and yields nothing, where "${1}x" gives "ax". A dollar sign that
    // starts no valid reference is kept.
    const Case cases[] = {
        { find_plain("ab"), "ab", "$1", "$1" },
        { find_regex("ab"), "ab", "$1", "" },
        { find_regex("(a)(b)"), "ab", "$2$1", "ba" },
        { find_regex("(a)b"), "ab", "$$1", "$1" },
        { find_regex("(a)b"), "ab", "${1}x", "ax" },
        { find_regex("(a)b"), "ab", "$1x", "" },
        { find_regex("(?<name>a)b"), "ab", "[$name]", "[a]" },
        { find_regex("(?<name>a)b"), "ab", "[${name}]", "[a]" },
        { find_regex("ab"), "ab", "$0$0", "abab" },
        { find_regex("ab"), "ab", "x$", "x$" },
        { find_regex("ab"), "ab", "$-", "$-" },
        { find_regex("ab"), "ab", "${1", "${1" },
        { find_regex("(x)?ab"), "ab", "[$1]", "[]" },
        { find_regex("^"), "a\nb", "> ", "> " },
    };
    for (const auto& c : cases) {
        auto plan = search_document(c.text, 0, 0, c.query, c.replacement);
        ASSERT_TRUE(plan.has_value()) << c.replacement;
        ASSERT_FALSE(plan->changes.empty()) << c.replacement;
        EXPECT_EQ(plan->changes[0].insert, c.insert) << c.query.pattern << " " << c.replacement;
        EXPECT_EQ(plan->changes.size(), plan->matches.size());
        // A change replaces exactly the span of its match; for "^" that span is empty, so the text
        // is inserted.
        EXPECT_EQ(plan->changes[0].from, plan->matches[0].from);
        EXPECT_EQ(plan->changes[0].to, plan->matches[0].to);
    }
}

TEST(SearchDocument, FailuresNameTheirFault)
{
    struct Case {
        Query query;
        std::string key;
    };
    // The third pattern is only 1,366 characters, but at three bytes each it comes to 4,098 bytes
    // and passes the limit of 4,096.
    const Case cases[] = {
        { find_plain(""), "backend.searchLength" },
        { find_plain(std::string(4097, 'a')), "backend.searchLength" },
        { find_plain(repeated("\xE4\xB8\x80", 1366)), "backend.searchLength" },
        { find_regex("a\\"), "backend.regexEscape" },
        { find_regex("\\i"), "backend.regexEscape" },
        { find_regex("[\\B]"), "backend.regexEscape" },
        { find_regex("[ab"), "backend.regexClassUnclosed" },
        { find_regex("(ab"), "backend.regexGroupUnclosed" },
        { find_regex("ab)"), "backend.regexGroupUnopened" },
        { find_regex("*a"), "backend.regexRepetitionMissing" },
        { find_regex("[z-a]"), "backend.regexInvalid" },
        { find_regex("\\p{Nonsense}"), "backend.regexInvalid" },
        { find_regex("(?=a)b"), "backend.regexInvalid" },
        { find_regex("(a)\\1"), "backend.regexInvalid" },
        { find_regex("(a+)+$"), "backend.regexInvalid" },
    };
    // This text is meant for "(a+)+$": the b keeps the end from matching after the a's, and a
    // backtracking engine would try exponentially many ways to split them. The search has to come
    // back with an error instead.
    const std::string text = std::string(40, 'a') + "b";
    for (const auto& c : cases) {
        auto plan = search_document(text, 0, 0, c.query, std::nullopt);
        ASSERT_FALSE(plan.has_value()) << c.query.pattern;
        EXPECT_EQ(error_key(plan.error()), c.key) << c.query.pattern;
        // Only the general key carries details, with the reason as text; the specific keys already
        // say what is wrong.
        const Error* details = plan.error().message()->details();
        if (c.key == "backend.regexInvalid") {
            ASSERT_NE(details, nullptr) << c.query.pattern;
            EXPECT_EQ(details->kind(), ErrorKind::Invalid);
            EXPECT_FALSE(details->text().empty()) << c.query.pattern;
            EXPECT_FALSE(details->text().starts_with(" "));
        } else {
            EXPECT_EQ(details, nullptr) << c.query.pattern;
        }
    }
}

TEST(SearchDocument, FailureTextIsTheLastLineTrimmed)
{
    using kavelu::search::regex_failure_text;
    // The newline at the end does not count as an empty last line, and the "error: " in front is
    // removed.
    EXPECT_EQ(regex_failure_text("one\nerror: range out of order  \n"), "range out of order");
    EXPECT_EQ(regex_failure_text("  plain  "), "plain");
    EXPECT_EQ(regex_failure_text(""), "");
}

TEST(TextSearch, LimitsAtTheirEdges)
{
    struct Case {
        std::vector<TextSegment> segments;
        std::optional<std::string> replacement;
        std::string key;
    };
    // Searching these segments for "x" finds nothing, so the outcome depends on their number and
    // size alone.
    const std::vector<TextSegment> many(10000, TextSegment { "a", 0 });
    std::vector<TextSegment> too_many = many;
    too_many.push_back({ "a", 0 });
    // The 4 MiB limit on text is a sum over the segments, which is why a second one of a single
    // byte goes over it. The replacement's own limit of 1 MiB holds even with no segments. In the
    // last two cases only inserted text counts: 2,000 * 2,098 = 4,196,000 is above 4,194,304,
    // while 2,000 * 2,097 = 4,194,000 is below.
    const Case cases[] = {
        { many, std::nullopt, "" },
        { too_many, std::nullopt, "backend.searchRangeLimit" },
        { { { std::string(4194304, 'b'), 0 } }, std::nullopt, "" },
        { { { std::string(4194304, 'b'), 0 }, { "b", 0 } }, std::nullopt, "backend.searchRangeLimit" },
        { {}, std::string(1048576, 'r'), "" },
        { {}, std::string(1048577, 'r'), "backend.searchRangeLimit" },
        { { { repeated("x ", 2000), 0 } }, std::string(2098, 'r'), "backend.limit" },
        { { { repeated("x ", 2000), 0 } }, std::string(2097, 'r'), "" },
    };
    for (const auto& c : cases) {
        auto plan = handle_text_search(3, c.segments, find_plain("x"), c.replacement);
        // An empty key in the table means that the search succeeds.
        EXPECT_EQ(plan ? "" : error_key(plan.error()), c.key) << c.segments.size();
        if (!plan && c.key == "backend.limit") {
            EXPECT_EQ(plan.error().message()->values().at("subject"), "Markdown");
            EXPECT_EQ(plan.error().message()->values().at("limit"), "4 MiB");
        }
    }
    // The same plan over the source view's text has no limit on what it inserts.
    auto file = handle_file_search(Rope(repeated("x ", 2000)), 3, find_plain("x"), 0, 4000, std::string(2098, 'r'));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->changes.size(), 2000u);
}

TEST(TextSearch, KeepsTheFirstMatchesInDocumentOrder)
{
    // The first segment gives 1,500 matches and the second fills the remaining 500, so the last
    // one kept is its match 499, at 10000 + 998.
    const std::vector<TextSegment> segments = {
        { repeated("x ", 1500), 57 },
        { repeated("x ", 700), 10000 },
        { "(", 20000 },
    };
    // The third segment would fail to compile; it is never searched.
    Query query = find_regex("x|\\(");
    // The pattern also matches the bracket at 20000, but the plan is full before that segment's
    // turn.
    auto plan = handle_text_search(3, segments, query, std::string("y"));
    ASSERT_TRUE(plan.has_value()) << kavelu::debug_error(plan.error());
    EXPECT_EQ(plan->matches.size(), 2000u);
    EXPECT_EQ(plan->changes.size(), 2000u);
    EXPECT_TRUE(plan->truncated);
    EXPECT_EQ(plan->matches.front().from, 57u);
    EXPECT_EQ(plan->matches[1500].from, 10000u);
    EXPECT_EQ(plan->matches.back().from, 10000u + 2 * 499);

    auto failing = handle_text_search(3, { { "a", 0 }, { "b", 5 } }, find_regex("("), std::nullopt);
    ASSERT_FALSE(failing.has_value());
    EXPECT_EQ(error_key(failing.error()), "backend.regexGroupUnclosed");
    // The same broken pattern passes when there are no segments, because then nothing is searched.
    auto empty = handle_text_search(3, {}, find_regex("("), std::nullopt);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->matches.empty());
}

TEST(FileSearch, RangeAndPatternChecks)
{
    // The literal is split because a and b are hexadecimal digits and would otherwise be read as
    // part of the \x80 escape. The emoji takes units 2 and 3, so the text is 6 units long.
    const Rope text("ab\xF0\x9F\x98\x80" "ab");
    auto inside = handle_file_search(text, 9, find_plain("ab"), 2, 6, std::nullopt);
    ASSERT_TRUE(inside.has_value());
    // The match is given as an offset of the whole text, not of the range that starts at 2.
    EXPECT_EQ(inside->matches, (std::vector<SearchMatch> { { 4, 6 } }));
    EXPECT_EQ(inside->revision, 9u);

    // An empty range at the very end is valid, and a pattern that can match nothing finds its one
    // position there.
    auto at_end = handle_file_search(text, 9, find_regex("^|$"), 6, 6, std::nullopt);
    ASSERT_TRUE(at_end.has_value());
    EXPECT_EQ(at_end->matches, (std::vector<SearchMatch> { { 6, 6 } }));
    auto plain_at_end = handle_file_search(text, 9, find_plain("a"), 6, 6, std::nullopt);
    ASSERT_TRUE(plain_at_end.has_value());
    EXPECT_TRUE(plain_at_end->matches.empty());

    // The first range ends one past the text's 6 units, the second ends before it starts.
    for (auto [from, to] : { std::pair<std::uint64_t, std::uint64_t> { 0, 7 }, { 3, 2 } }) {
        auto refused = handle_file_search(text, 9, find_plain("a"), from, to, std::nullopt);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(error_key(refused.error()), "backend.invalid");
        EXPECT_EQ(refused.error().message()->labels().at("subject"), "backend.editRange");
    }
    // Both the pattern and the range are wrong here, and the key shows that the pattern is checked
    // first.
    auto empty = handle_file_search(text, 9, find_plain(""), 3, 2, std::nullopt);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(error_key(empty.error()), "backend.searchLength");
}

}

/*
 * Checks the regex wrapper from compiling through matching to replacing, mostly with tables of
 * cases. Failures come back as values: compiling can refuse a pattern, and a search can fail, find
 * nothing or find a match, which are three separate outcomes. The last test shares one compiled
 * expression between threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "search/regex.h"

using kavelu::ErrorKind;
using kavelu::search::Regex;
using kavelu::search::RegexMatch;
using kavelu::search::RegexOptions;

namespace {

struct CompileCase {
    std::string pattern;
    RegexOptions options;
    // Empty: the pattern compiles; otherwise a piece of the refusal's text.
    std::string refusal;
};

TEST(Regex, CompilesOrRefusesWithTheReason)
{
    // This one option admits back-references as well as look-around; both are refused by default.
    RegexOptions builtin;
    builtin.allow_lookaround = true;
    RegexOptions tiny;
    tiny.size_limit = 200;
    // The nesting limit is tested on both sides: 250 parentheses compile, 251 do not. Look-around
    // is refused in its symbol and its spelled-out forms, and as the condition of a group. In
    // `[](?=]x` the first `]` is a literal member of the class, so the text after it is still
    // inside the class.
    const CompileCase cases[] = {
        { "a(b", {}, "missing closing parenthesis" },
        { "[z-a]", {}, "range out of order" },
        { std::string(250, '(') + "x" + std::string(250, ')'), {}, "" },
        { std::string(251, '(') + "x" + std::string(251, ')'), {}, "parentheses are too deeply nested" },
        { "a(?=b)", {}, "look-ahead" },
        { "a(?!b)", {}, "look-ahead" },
        { "(?<=a)b", {}, "look-behind" },
        { "(?<!a)b", {}, "look-behind" },
        { "(*pla:a)b", {}, "look-ahead" },
        { "(*negative_lookbehind:a)b", {}, "look-behind" },
        { "(?(?=a)a|b)", {}, "look-ahead" },
        { "(a)\\1", {}, "back-references" },
        { "(?<n>a)\\k<n>", {}, "back-references" },
        { "(?<n>a)(?P=n)", {}, "back-references" },
        // Look-around text that is not a group: escaped, quoted, in a class, in a comment.
        { "\\(?=", {}, "" },
        { "\\Q(?=a)\\E", {}, "" },
        { "[(?=]x", {}, "" },
        { "[](?=]x", {}, "" },
        { "[[:alpha:](?!]", {}, "" },
        { "(?#(?=a)x", {}, "" },
        { "(?<name>a)", {}, "" },
        { "a(?=b)", builtin, "" },
        { "(a)\\1", builtin, "" },
        { "(?=a", RegexOptions { .literal = true }, "" },
        { "x{1000}" , tiny, "larger than 200 bytes" },
        { "\\C", {}, "\\C is disabled" },
    };
    for (const auto& c : cases) {
        auto compiled = Regex::compile(c.pattern, c.options);
        // The message after a check is evaluated only when the check fails, so `error()` is not
        // called on a pattern that compiled.
        if (c.refusal.empty()) {
            EXPECT_TRUE(compiled.has_value()) << c.pattern << ": " << compiled.error().text();
        } else {
            ASSERT_FALSE(compiled.has_value()) << c.pattern;
            EXPECT_EQ(compiled.error().kind(), ErrorKind::Invalid);
            // Only a piece of the text is compared, so the wording around it may change.
            EXPECT_NE(compiled.error().text().find(c.refusal), std::string::npos)
                << c.pattern << ": " << compiled.error().text();
        }
    }
}

struct FindCase {
    std::string pattern;
    RegexOptions options;
    std::string subject;
    // Where the search begins, in bytes. The offsets found still count from the start of the
    // subject, not from here.
    std::size_t start;
    // {npos, npos}: no match.
    std::pair<std::size_t, std::size_t> found;
};

// Also stands for a group that took no part in a match.
constexpr auto None = std::pair { RegexMatch::npos, RegexMatch::npos };

TEST(Regex, FindsTheLeftmostFirstMatch)
{
    // For `a|ab` the first alternative wins, not the longest, so "xab" gives 1 to 2. From byte 3
    // of "concat cat", `\b` sees the "n" before it and rejects that "cat", so the match is at 7. A
    // start past the end of the subject is no match rather than an error. Accented letters count
    // as two bytes: "ÉCOLE" runs from 2 to 8.
    const FindCase cases[] = {
        { "a|ab", {}, "xab", 0, { 1, 2 } },
        { "b+", {}, "abbbc", 0, { 1, 4 } },
        // The text before the start is seen by assertions.
        { "\\bcat", {}, "concat cat", 3, { 7, 10 } },
        { "^b", RegexOptions { .multiline = true }, "ab\nb", 1, { 3, 4 } },
        { "^b", {}, "ab\nb", 1, None },
        { "a.b", {}, "a\nb", 0, None },
        { "a.b", RegexOptions { .dot_all = true }, "a\nb", 0, { 0, 3 } },
        { "a.b", RegexOptions { .literal = true }, "axb a.b", 0, { 4, 7 } },
        { "x", {}, "x", 2, None },
        { "", {}, "", 0, { 0, 0 } },
        // Unicode letters, case folding and word characters.
        { "école", RegexOptions { .caseless = true }, "L'ÉCOLE", 0, { 2, 8 } },
        { "ÉCOLE", RegexOptions { .caseless = true, .literal = true }, "une école", 0, { 4, 10 } },
        { "\\w+", {}, "naïve!", 0, { 0, 6 } },
        { "\\d", {}, "x٣", 0, { 1, 3 } },
        // Bytes that are not UTF-8 never match and do not stop the search.
        { "b", {}, "\xff\xfe b", 0, { 3, 4 } },
        { ".", {}, "\xff", 0, None },
    };
    for (const auto& c : cases) {
        auto regex = Regex::compile(c.pattern, c.options);
        ASSERT_TRUE(regex.has_value()) << c.pattern;
        // Both calls run on every case and must agree on whether there is a match and on its
        // bounds.
        auto bounds = regex->find_bounds(c.subject, c.start);
        ASSERT_TRUE(bounds.has_value()) << c.pattern << ": " << bounds.error().text();
        auto match = regex->find(c.subject, c.start);
        ASSERT_TRUE(match.has_value());
        if (c.found == None) {
            EXPECT_FALSE(bounds->has_value()) << c.pattern << " in " << c.subject;
            EXPECT_FALSE(match->has_value());
        } else {
            ASSERT_TRUE(bounds->has_value()) << c.pattern << " in " << c.subject;
            // The first star unwraps the result, the second the optional match inside it.
            EXPECT_EQ(**bounds, c.found) << c.pattern << " in " << c.subject;
            ASSERT_TRUE(match->has_value());
            EXPECT_EQ(std::pair((*match)->begin, (*match)->end), c.found);
        }
    }
}

TEST(Regex, GivesGroupsByNumberAndName)
{
    auto regex = Regex::compile("(?<year>\\d{4})-(\\d\\d)(?:-(\\d\\d))?");
    ASSERT_TRUE(regex.has_value());
    // The `(?:...)` group does not capture, so it is not counted.
    EXPECT_EQ(regex->group_count(), 3u);
    EXPECT_EQ(regex->group_number("year"), 1u);
    EXPECT_EQ(regex->group_number("month"), std::nullopt);
    auto match = regex->find("on 2026-12 we");
    ASSERT_TRUE(match.has_value() && match->has_value());
    // Entry 0 is the whole match, so a group's number is its index. The optional third group did
    // not match, yet it keeps its place with no offsets.
    std::vector<std::pair<std::size_t, std::size_t>> groups { { 3, 10 }, { 3, 7 }, { 8, 10 }, None };
    EXPECT_EQ((*match)->groups, groups);
}

TEST(Regex, ALimitMetIsAnErrorNotAHang)
{
    // A run of 40 letters can be split between the two nested repeats in a huge number of ways,
    // and the final "b" makes `$` fail for each of them, so the matcher backtracks until it meets
    // its limit.
    auto regex = Regex::compile("(a+)+$");
    ASSERT_TRUE(regex.has_value());
    std::string subject(40, 'a');
    subject += 'b';
    auto found = regex->find(subject);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind(), ErrorKind::Invalid);
    EXPECT_NE(found.error().text().find("limit"), std::string::npos) << found.error().text();
    // The same expression still matches where it can.
    auto fine = regex->find("aaa");
    ASSERT_TRUE(fine.has_value() && fine->has_value());
}

TEST(Regex, ReplacesEveryMatch)
{
    struct Case {
        std::string pattern, subject, replacement, result;
    };
    const Case cases[] = {
        { "(\\w+)@(\\w+)", "ann@home bo@work", "$2:$1", "home:ann work:bo" },
        { "(\\w)(\\w*)", "big cat", "\\u$1$2", "Big Cat" },
        { "a(x)?b", "ab axb", "[$1]", "[] [x]" },
        { "", "ab", "-", "-a-b-" },
        { "é", std::string(300, 'e') + "é", "ee", std::string(302, 'e') },
    };
    for (const auto& c : cases) {
        auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex.has_value()) << c.pattern;
        auto replaced = regex->replace_all(c.subject, c.replacement);
        ASSERT_TRUE(replaced.has_value()) << c.pattern << ": " << replaced.error().text();
        EXPECT_EQ(*replaced, c.result) << c.pattern;
    }
    auto regex = Regex::compile("a");
    // The pattern has no group 9, which is an error, unlike a group that exists but did not match.
    auto bad = regex->replace_all("a", "$9");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), ErrorKind::Invalid);
}

TEST(Regex, MatchesFromSeveralThreadsAtOnce)
{
    auto regex = Regex::compile("(\\d+)-(\\d+)");
    ASSERT_TRUE(regex.has_value());
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counts need no lock; `t` is captured by
    // value because the loop goes on changing it.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // For `t` of 3 this is "x 3-21": the first number is always one digit at byte 2, so
            // group 1 is 2 to 3 in every thread.
            std::string subject = "x " + std::to_string(t) + "-" + std::to_string(t * 7);
            for (int i = 0; i < 2000; ++i) {
                auto match = regex->find(subject);
                if (match && *match && (*match)->groups[1] == std::pair<std::size_t, std::size_t> { 2, 3 })
                    ++good[t];
            }
        });
    // All threads must end before the counts are read and before `regex` and `good`, which they
    // use by reference, are destroyed.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good, std::vector<int>(4, 2000));
}

}

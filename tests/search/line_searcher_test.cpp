/*
 * Checks the line searcher against a plain reference that cuts the text at newlines and matches
 * each line alone. The fixture writes bytes to a file, hands its descriptor to the searcher and
 * collects the line numbers and texts that come back. One test runs a set of patterns through the
 * matcher settings they allow and expects the same lines each time; the other looks for a literal
 * word in several encodings and in very long lines. The searcher belongs to the fixture, so all
 * searches of one test go through the same object.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "search/line_searcher.h"
#include "search/support/trees.h"

using kavelu::search::ascii_classes_agree;
using kavelu::search::can_search_whole_lines;
using kavelu::search::LineMatcher;
using kavelu::search::LineSearcher;
using kavelu::search::Regex;
using kavelu::search::RegexOptions;
namespace fs = std::filesystem;

namespace {

// Line numbers count from 1 and each text keeps its line end. After a failure, `lines` still holds
// what was given before the error.
struct Found {
    std::vector<std::pair<std::uint64_t, std::string>> lines;
    bool ok = true;
    std::string error;
};

class LineSearch : public kavelu::testing::TreeTest {
protected:
    Found search(const std::string& bytes, const LineMatcher& matcher)
    {
        fs::path file = root / "f.md";
        kavelu::testing::put_file(file, bytes);
        int fd = ::open(file.c_str(), O_RDONLY);
        Found found;
        auto done = searcher.search(fd, matcher, [&](std::uint64_t line, std::string_view text) -> kavelu::Result<bool> {
            // Copied into a string of its own, so the result does not depend on the searcher's
            // memory after the callback returns.
            found.lines.emplace_back(line, std::string(text));
            return true;
        });
        ::close(fd);
        if (!done) {
            found.ok = false;
            found.error = done.error().text();
        }
        return found;
    }

    LineSearcher searcher;
};

// What the per-line rule gives: each line, without its line end, matched on its own.
std::vector<std::pair<std::uint64_t, std::string>> line_by_line(const Regex& regex, const std::string& text)
{
    std::vector<std::pair<std::uint64_t, std::string>> out;
    std::size_t at = 0;
    std::uint64_t number = 1;
    // A final newline opens no further line: "a\n" ends the loop with `at` at 2, and empty text
    // gives no lines.
    while (at < text.size()) {
        auto end = text.find('\n', at);
        std::size_t stop = end == std::string::npos ? text.size() : end;
        // The regex sees the slice without its newline, though a carriage return before it stays;
        // the stored text gets the newline back.
        if (regex.find_bounds(std::string_view(text).substr(at, stop - at)).value())
            out.emplace_back(number, text.substr(at, (end == std::string::npos ? stop : stop + 1) - at));
        at = stop + 1;
        ++number;
    }
    return out;
}

TEST_F(LineSearch, FindsTheLinesTheLineByLineRuleGives)
{
    const std::string text = "a b\nb\ncat x\n\nconcat\r\na\nb é É\nxxy\nlast a\n1999-12-31 k_1\n"
                             "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA3-01 \xE2\x84\xAA x\nKELVIN 2024-02-29\nSTRASSE \xC5\xBF\n"
                             "\xEF\xBC\x91\xEF\xBC\x99 12\n1234-\n56-78 last";
    const char* patterns[] = { "a",         "^b",          "b$",         "a\\sb",         "[^x]+y",       "x*",
                               "\\bcat\\b",   "(?s)a.b",     "^$",         "é",            "(?i)É",        "\\Aa",
                               "y\\z",       "(?-m)^b",     "\\r$",       "t\\R",          "\\n",           "(?i-s)CAT",
                               "b\\K é",     "\\s+$",       "\\b\\d{4}-\\d{2}", "\\d+-\\s*\\d+",     "\\w+\\s\\w",      "\\W\\d",
                               "[[:upper:]]{5}", "(?i)[[:lower:]]{6}", "[[:alnum:]]\\b", "(?i)\\bk\\b", "(?i)\\x{212A}", "(?i)s\\s",
                               "(?i)\\x{17F}", "\\d\\s\\d",     "[[:punct:]]\\d", "\\S+$",         "\\B\\d\\b" };
    // Each also case-insensitive, and with its lines of ASCII text given to its ASCII form.
    for (const char* pattern : patterns) {
        for (bool caseless : { false, true }) {
            auto regex = Regex::compile(pattern, RegexOptions { .caseless = caseless, .multiline = true });
            ASSERT_TRUE(regex.has_value()) << pattern;
            auto ascii = Regex::compile(pattern, RegexOptions { .caseless = caseless, .multiline = true, .unicode_classes = false });
            ASSERT_TRUE(ascii.has_value()) << pattern;
            // Taken from the Unicode form alone, so a matcher that also has the ASCII form must
            // still give the same lines.
            auto expected = line_by_line(*regex, text);
            for (bool over : { false, true }) {
                if (over && !can_search_whole_lines(pattern))
                    continue;
                for (const Regex* ascii_form : std::initializer_list<const Regex*> { nullptr, &*ascii }) {
                    if (ascii_form && !ascii_classes_agree(pattern))
                        continue;
                    LineMatcher matcher { .regex = &*regex, .over_lines = over, .ascii_regex = ascii_form };
                    auto found = search(text, matcher);
                    ASSERT_TRUE(found.ok) << pattern;
                    EXPECT_EQ(found.lines, expected) << pattern << (caseless ? " case-insensitive" : "")
                                                     << (over ? " over lines" : " line by line")
                                                     << (ascii_form ? ", ASCII lines apart" : "");
                }
            }
        }
    }
    EXPECT_FALSE(ascii_classes_agree("(?i)[[:lower:]]{6}"));
    EXPECT_FALSE(ascii_classes_agree("[[:^upper:]]"));
    EXPECT_TRUE(ascii_classes_agree("[[:alpha:]][[:punct:]]\\w"));
    // `\A` and a `^` without multi-line mode hold only at the start of the whole text, not at each
    // line, so searching many lines at once would lose matches.
    EXPECT_FALSE(can_search_whole_lines("\\Aa"));
    EXPECT_FALSE(can_search_whole_lines("(?-m)^b"));
    EXPECT_FALSE(can_search_whole_lines("(*CRLF)a$"));
    // Switching off only case folding leaves the line anchors alone, and in `\\A` the backslash is
    // itself escaped, so the A is a plain letter.
    EXPECT_TRUE(can_search_whole_lines("(?-i:[Iı])"));
    EXPECT_TRUE(can_search_whole_lines("\\\\A"));
}

TEST_F(LineSearch, ReadsEncodingsAndLongLines)
{
    LineMatcher word { .literal = std::string("word") };
    struct Case {
        std::string bytes;
        std::vector<std::pair<std::uint64_t, std::string>> lines;
    };
    std::string wide = std::string(100000, 'x') + "word\n";
    const Case cases[] = {
        { "\xEF\xBB\xBFword\nx\n", { { 1, "word\n" } } },
        // UTF-16BE: "a\n😀word" with a surrogate pair.
        { std::string("\xFE\xFF\0a\0\n\xD8\x3D\xDE\x00\0w\0o\0r\0d", 18), { { 2, "\xF0\x9F\x98\x80word" } } },
        // UTF-16LE with a lone high surrogate and an odd last byte.
        { std::string("\xFF\xFEw\0o\0r\0d\0\x00\xD8\n\0z", 15), { { 1, "word\xEF\xBF\xBD\n" } } },
        { "x\nword", { { 2, "word" } } },
        { wide + "word", { { 1, wide }, { 2, "word" } } },
        { std::string("word\nwo\0rd word\n", 16), { { 1, "word\n" } } },
        { "", {} },
    };
    for (const auto& c : cases) {
        auto found = search(c.bytes, word);
        ASSERT_TRUE(found.ok) << found.error;
        EXPECT_EQ(found.lines, c.lines) << c.bytes.substr(0, 20);
    }
    // A line longer than the buffer's limit fails the whole search, even though a matching line
    // follows it.
    auto too_long = search(std::string(LineSearcher::MaximumBuffer + 10, 'x') + "\nword\n", word);
    EXPECT_FALSE(too_long.ok);
    // The buffer stays usable after a line that outgrew it.
    EXPECT_EQ(search("word\n", word).lines.size(), 1u);
}

}

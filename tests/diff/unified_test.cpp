/*
 * Checks the unified text of a difference in two ways. Small inputs are compared with the exact
 * text expected, including the cut at the size limit. Larger ones go through the patch program,
 * which must turn the old text into the new one, and some of them also have their hunk headers
 * compared with those of diff -u. The second group needs both programs installed and a README.md
 * under KAVELU_DOCUMENTS.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/documents.h"
#include "diff/unified.h"
#include "support/scratch.h"

namespace kavelu::diff {
namespace {

// Lines are counted from 1, so the default of 0 for a changed line matches none.
std::string numbered_lines(int count, int changed_a = 0, int changed_b = 0)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i == changed_a || i == changed_b) ? "changed\n" : "line " + std::to_string(i) + "\n";
    return text;
}

// The search goes on one character after each match, so overlapping matches count too: aa is found
// twice in aaa.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(UnifiedDiffTest, WritesTheFormatForTheKnownCases)
{
    struct Case {
        char const* name;
        std::string old_text;
        std::string new_text;
        std::string expected;
    };
    Case const cases[] = {
        { "equal texts", "a\nb\n", "a\nb\n", "" },
        { "both empty", "", "", "" },
        { "empty old side", "", "a\nb\n", "--- disk / HEAD\n+++ Kavelu\n@@ -0,0 +1,2 @@\n+a\n+b\n" },
        { "empty new side", "a\n", "", "--- disk / HEAD\n+++ Kavelu\n@@ -1 +0,0 @@\n-a\n" },
        { "no final newline", "a\nb", "a\nc",
            "--- disk / HEAD\n+++ Kavelu\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n" },
        { "line 10 of 20", numbered_lines(20), numbered_lines(20, 10),
            "--- disk / HEAD\n+++ Kavelu\n@@ -7,7 +7,7 @@\n line 7\n line 8\n line 9\n-line 10\n+changed\n line 11\n line 12\n line 13\n" },
        { "lone CR endings", "a\rb\rc\r", "a\rx\rc\r", "--- disk / HEAD\n+++ Kavelu\n@@ -1,3 +1,3 @@\n a\r-b\r+x\r c\r" },
    };
    for (auto const& c : cases) {
        auto const result = unified_diff_text(c.old_text, c.new_text);
        EXPECT_EQ(result.diff, c.expected) << c.name;
        EXPECT_FALSE(result.truncated) << c.name;
    }
}

TEST(UnifiedDiffTest, JoinsChangesSixLinesApartAndSplitsSeven)
{
    EXPECT_EQ(count_of(unified_diff_text(numbered_lines(20), numbered_lines(20, 2, 9)).diff, "@@ -"), 1u);
    EXPECT_EQ(count_of(unified_diff_text(numbered_lines(20), numbered_lines(20, 2, 10)).diff, "@@ -"), 2u);
}

TEST(UnifiedDiffTest, CrlfAndLfLinesDifferEverywhere)
{
    auto const result = unified_diff_text("a\r\nb\r\n", "a\nb\n");
    // The ending is part of the compared line, so lines that look the same are all replaced and
    // none is left as context.
    EXPECT_EQ(result.diff, "--- disk / HEAD\n+++ Kavelu\n@@ -1,2 +1,2 @@\n-a\r\n-b\r\n+a\n+b\n");
}

TEST(UnifiedDiffTest, CutsAtTheLimitInCharacters)
{
    // Everything the output holds besides the text itself when a single line without a final
    // newline is added. Subtracting its size from the limit gives the longest text that still
    // fits.
    std::string const header = "--- disk / HEAD\n+++ Kavelu\n@@ -0,0 +1 @@\n+";
    std::string const tail = "\n\\ No newline at end of file\n";
    std::size_t const fixed = header.size() + tail.size();
    auto text_of = [](std::size_t count, std::string const& unit) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    auto exact = unified_diff_text("", text_of(unified_diff_limit - fixed, "x"));
    EXPECT_EQ(exact.diff.size(), unified_diff_limit);
    EXPECT_FALSE(exact.truncated);

    // One character more than fits: the output stays at the limit and the flag is set.
    auto over = unified_diff_text("", text_of(unified_diff_limit - fixed + 1, "x"));
    EXPECT_EQ(over.diff.size(), unified_diff_limit);
    EXPECT_TRUE(over.truncated);

    // Three bytes per character: the cut counts characters, never splitting one.
    auto wide = unified_diff_text("", text_of(unified_diff_limit, "\xE6\x96\x87"));
    EXPECT_TRUE(wide.truncated);
    // The header is ASCII with one byte per character, and the rest of the limit is filled with
    // characters of three bytes. The closing marker falls beyond the cut.
    EXPECT_EQ(wide.diff.size(), header.size() + (unified_diff_limit - header.size()) * 3);
}

// Our difference applied with GNU patch to the old text gives the new text, and
// its hunk headers match diff -u's where both find the same script.
class GnuPatchTest : public ::testing::Test {
protected:
    void SetUp() override { m_folder = testing::make_temporary_folder("kavelu-unified"); }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static void write(const std::filesystem::path& path, const std::string& text)
    {
        // Binary mode keeps the line endings as given. The stream is a temporary, so the file is
        // closed by the end of the statement and complete before another program reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened gives an empty string, not an error, which is why the document
    // test checks the size of what it read.
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    // Lines of a hunk's body begin with a space, a sign or a backslash, so text from the documents
    // cannot pass for a header.
    static std::string headers(const std::string& text)
    {
        std::string out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("@@"))
                out += line + "\n";
        return out;
    }

    void expect_patch_gives_new(const std::string& name, const std::string& old_text, const std::string& new_text, bool same_headers)
    {
        auto const old_path = m_folder / "old", new_path = m_folder / "new", patch_path = m_folder / "patch";
        write(old_path, old_text);
        write(new_path, new_text);
        auto const ours = unified_diff_text(old_text, new_text);
        ASSERT_FALSE(ours.truncated) << name;
        write(patch_path, ours.diff);
        if (!ours.diff.empty()) {
            // Writing to a separate file leaves the old text untouched for diff -u below. With -s
            // and the echoed exit status, the output is exactly 0 and a newline when patch
            // succeeds without a message.
            auto const applied = testing::run_command("patch --binary -s -o " + (m_folder / "out").string() + " "
                + old_path.string() + " < " + patch_path.string() + " 2>&1; echo $?");
            ASSERT_EQ(applied, "0\n") << name;
            EXPECT_TRUE(read(m_folder / "out") == new_text) << name;
        }
        // Left off where two correct scripts may differ and so give different hunks.
        if (same_headers) {
            auto const gnu = testing::run_command("diff -u " + old_path.string() + " " + new_path.string());
            EXPECT_EQ(headers(ours.diff), headers(gnu)) << name;
        }
    }

    std::filesystem::path m_folder;
};

TEST_F(GnuPatchTest, PatchTurnsTheOldTextIntoTheNew)
{
    std::string const doc = read(KAVELU_DOCUMENTS "/git/README.md");
    ASSERT_GT(doc.size(), 1000u);
    std::string edited = doc;
    // Changes the start, the middle and the end: a new first line, a line added after the first
    // newline past the middle, and the last 40 bytes cut off.
    edited.insert(0, "A new first line\n");
    edited.replace(edited.find('\n', edited.size() / 2), 1, "\nan inserted line\n");
    edited.resize(edited.size() - 40);

    std::string crlf;
    for (char c : doc)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string crlf_edited = crlf;
    // Overwrites ten bytes without regard to where lines begin or end.
    crlf_edited.replace(crlf.size() / 3, 10, "REPLACED\r\n");

    // Lines found on one side only, among lines that repeat: every third line changed,
    // some removed, and a run moved.
    std::string repeating, reworked;
    for (int i = 0; i < 600; ++i) {
        std::string line = "line " + std::to_string(i % 40) + "\n";
        repeating += line;
        if (i % 3 == 0)
            reworked += "changed " + std::to_string(i) + "\n";
        else if (i % 7 != 0)
            reworked += line;
        // The copied run stops at 200 bytes, in the middle of a line: its last two letters, li,
        // join the next kept line and make liline 22.
        if (i == 300)
            reworked += repeating.substr(0, 200);
    }

    struct Case {
        char const* name;
        std::string old_text, new_text;
        bool same_headers;
    };
    Case const cases[] = {
        { "edited document", doc, edited, false },
        { "crlf document", crlf, crlf_edited, false },
        { "crlf to lf", crlf.substr(0, 400), doc.substr(0, 390), false },
        { "no final newline either side", "a\nb\nc", "a\nB\nc", true },
        { "newline added at the end", "a\nb\nc", "a\nb\nc\n", true },
        { "empty old", "", doc.substr(0, 300), true },
        { "empty new", doc.substr(0, 300), "", true },
        { "two hunks", numbered_lines(40), numbered_lines(40, 5, 30), true },
        { "one hunk at six apart", numbered_lines(40), numbered_lines(40, 5, 12), true },
        { "lines on one side only", repeating, reworked, false },
        { "every line on one side only", numbered_lines(30), numbered_lines(30, 1, 30).replace(0, 0, "x\n"), true },
    };
    // A fatal failure in the helper ends only that case, and the next one writes its input files
    // anew.
    for (auto const& c : cases)
        expect_patch_gives_new(c.name, c.old_text, c.new_text, c.same_headers);
}

}
}

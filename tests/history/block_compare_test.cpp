// Block comparison: line kinds, blocks, pairing, removed characters, restoring one
// block, and the whole comparison over real Markdown files with random edits.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "support/documents.h"
#include "history/block_compare.h"
#include "history/parallel_parts.h"

namespace kavelu::testing {
namespace {

using history::BlockStatus;
using history::LineKind;
using history::UnitRange;
using Tag = LineKind::Tag;

// These helpers leave the fields a kind does not use at zero. As whole LineKind values are
// compared, the tests also demand that block_line_kind leaves them zero: an indented fence still
// reports an indent of 0.
LineKind fence(char marker, std::size_t run) { return { Tag::Fence, marker, run, 0 }; }
LineKind item(std::size_t indent) { return { Tag::ListItem, 0, 0, indent }; }
LineKind kind(Tag tag) { return { tag, 0, 0, 0 }; }

TEST(BlockLineKind, FirstCharactersDecide)
{
    // Fences and headings allow up to three spaces before them, and a fourth makes the line plain
    // text. Table rows and list items have no such bound here, and an item reports its spaces: six
    // before "- deep" give 6. An item's marker must be followed by a space, not a tab, while a
    // heading accepts either.
    struct Case {
        std::string line;
        LineKind kind;
    } const cases[] = {
        { "", kind(Tag::Blank) },
        { " \t ", kind(Tag::Blank) },
        { "  \u3000\u00a0", kind(Tag::Blank) },
        { "```", fence('`', 3) },
        { "   ````js", fence('`', 4) },
        { "    ```", kind(Tag::Text) },
        { "~~~~~ x", fence('~', 5) },
        { "``", kind(Tag::Text) },
        { "|a|b|", kind(Tag::TableRow) },
        { "  | x", kind(Tag::TableRow) },
        { "      | deep", kind(Tag::TableRow) },
        { "#", kind(Tag::Heading) },
        { "# Title", kind(Tag::Heading) },
        { "   ##\tTitle", kind(Tag::Heading) },
        { "    # Title", kind(Tag::Text) },
        { "#Title", kind(Tag::Text) },
        { "###### six", kind(Tag::Heading) },
        { "####### seven", kind(Tag::Text) },
        { "- item", item(0) },
        { "* item", item(0) },
        { "+ item", item(0) },
        { "      - deep", item(6) },
        { "-", kind(Tag::Text) },
        { "-item", kind(Tag::Text) },
        { "-\titem", kind(Tag::Text) },
        { "1. one", item(0) },
        { "  7) seven", item(2) },
        { "123456789. nine digits", item(0) },
        { "1234567890. ten digits", kind(Tag::Text) },
        { "1.one", kind(Tag::Text) },
        { "plain words", kind(Tag::Text) },
    };
    for (auto const& c : cases)
        EXPECT_EQ(history::block_line_kind(c.line), c.kind) << '"' << c.line << '"';
}

// The blocks of a text as their texts.
std::vector<std::string> block_texts(const std::string& text)
{
    std::vector<std::string> texts;
    for (auto const& block : history::split_blocks(text))
        texts.emplace_back(block.text);
    return texts;
}

TEST(SplitBlocks, BlocksFollowTheLineKinds)
{
    using Texts = std::vector<std::string>;
    // A fence closes at a line with the same marker, at least as long a run and nothing after it,
    // however deep its indent; unclosed, it runs to the end of the text, blank lines included. A
    // fence line indented inside a list item does not open a fence. So in the case with "  code",
    // the blank line ends the item, and the second fence line opens a new block that swallows
    // "after".
    struct Case {
        std::string text;
        Texts blocks;
    } const cases[] = {
        { "", {} },
        { "\n  \n\t\n", {} },
        { "a\n", { "a" } },
        { "one\ntwo\n\nthree", { "one\ntwo", "three" } },
        { "```\ncode\n\nmore\n```\nafter", { "```\ncode\n\nmore\n```", "after" } },
        { "```\nnever closed\n\n\n", { "```\nnever closed\n\n\n" } },
        { "````\n```\n`````\nx", { "````\n```\n`````", "x" } },
        { "~~~\n```\n~~~", { "~~~\n```\n~~~" } },
        { "```\n        ```\nx", { "```\n        ```", "x" } },
        { "```\n``` not\n```", { "```\n``` not\n```" } },
        { "para\n| a | b |\n|---|---|\n| 1 | 2 |", { "para", "| a | b |\n|---|---|\n| 1 | 2 |" } },
        { "para\n# Heading\n- item\n```\nx\n```", { "para", "# Heading", "- item", "```\nx\n```" } },
        { "# One\n## Two", { "# One", "## Two" } },
        { "- item\n  more text\n  - nested\nlazy\n- next", { "- item\n  more text\n  - nested\nlazy", "- next" } },
        { "- item\n\n  after blank", { "- item", "  after blank" } },
        { "- item\n  ```\n  code\n\n  ```\nafter", { "- item\n  ```\n  code", "  ```\nafter" } },
        { "  - item\n  # heading", { "  - item", "  # heading" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(block_texts(c.text), c.blocks) << c.text;
}

TEST(SplitBlocks, RangesCountUtf16Units)
{
    // The ranges are half-open and leave out the line break after a block. The emoji takes units 3
    // and 4, the space 5, the é 6, the line break 7 and "next" 8 to 11, so the second block is 3
    // to 12. Two line breaks later the heading starts at 14.
    auto const blocks = history::split_blocks("a\n\n\U0001F600 é\nnext\n\n# h");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].units, (UnitRange { 0, 1 }));
    EXPECT_EQ(blocks[1].units, (UnitRange { 3, 12 }));
    EXPECT_EQ(blocks[2].units, (UnitRange { 14, 17 }));
    EXPECT_EQ(history::split_blocks("x\n").front().units, (UnitRange { 0, 1 }));
    // Units are counted eight bytes at a time: sequences across those edges.
    std::string const long_line = "ab\U0001F600cd\u00e9\u6587\U0001F601xyz12345\u00e9\u00e9\u00e9\u00e9";
    // The heading and its blank line take 5 units, then come one long line and 2 more units for
    // the next gap. The last block starts there and is one long line in length.
    auto const last = history::split_blocks("# h\n\n" + long_line + "\n\n" + long_line).back().units;
    EXPECT_EQ(last, (UnitRange { 5 + text::utf16_length(long_line) + 2, 5 + 2 * text::utf16_length(long_line) + 2 }));
    // And sixteen at a time, summed after a run of steps: a line of several runs.
    std::string very_long = "x";
    // The text reaches at least 6096 bytes and holds no line break, so it is a single block whose
    // range must equal the UTF-16 length of the whole text.
    while (very_long.size() < 16 * 127 * 3)
        very_long += long_line;
    EXPECT_EQ(history::split_blocks(very_long).front().units, (UnitRange { 0, text::utf16_length(very_long) }));
}

// A long text is cut in two halves side by side: the blocks are those of one pass,
// whatever stands at the middle, a fence across it too.
TEST(SplitBlocks, ALongTextCutInHalvesGivesTheSameBlocks)
{
    std::string const paragraph = "Größe \U0001F600 paragraph\nsecond line";
    struct Case {
        char const* name;
        std::string middle;
    } const cases[] = {
        { "paragraphs", "\n\n" + paragraph + "\n\n" },
        { "open fence", "\n\n```\ncode\n\nmore code\n" },
        { "closed fence", "\n\n~~~~\ncode\n\n~~~~\n\n" },
        { "fence closed past the middle", "\n\n```\n" + std::string(5000, 'c') + "\n\ncode\n```\n\n" },
        { "list", "\n\n- item\n  more\n\n- item\n\n" },
        { "blank lines", "\n\n\n\n   \n\n" },
    };
    for (auto const& c : cases) {
        // The halves are cut at the first blank line from the middle on: the
        // middle is made to fall just inside the case, past its first blank line.
        std::string text;
        while (text.size() < 300 * 1024)
            text += paragraph + "\n\n# Heading\n\n| a | b |\n| - | - |\n\n";
        // Front, middle and tail together come to twice the front plus 6 bytes, so half of the
        // text lies 3 bytes into the middle, just after its two opening line breaks. The front is
        // far longer than any case's middle, so the unsigned subtraction cannot wrap.
        std::size_t const suffix = text.size() + 6 - c.middle.size();
        text += c.middle;
        std::string tail;
        while (tail.size() < suffix)
            tail += paragraph + "\n\n- list\n  item\n\n```\nx\n```\n\n";
        tail.resize(suffix);
        // The resize may cut through a multi-byte character. Dropping bytes with the high bit set
        // until an ASCII byte ends the tail keeps the text well-formed.
        while ((static_cast<unsigned char>(tail.back()) & 0x80) != 0)
            tail.pop_back();
        text += tail;
        // hash_blocks has to find the same blocks as split_blocks and give exactly one hash for
        // each, at the same index.
        auto const hashed = history::hash_blocks(text);
        auto const blocks = history::split_blocks(text);
        EXPECT_EQ(hashed.blocks, blocks) << c.name;
        ASSERT_EQ(hashed.hashes.size(), blocks.size()) << c.name;
        // Equal texts have equal hashes, in either half.
        auto const last_alike = std::find_if(blocks.rbegin(), blocks.rend(), [&](auto const& block) { return block.text == blocks.front().text; });
        // The distance from a reverse iterator to rend is the block's forward index plus one: for
        // the last of ten blocks it is 10, hence the minus one below. The assertion makes sure the
        // match lies late in the list, so that the hash check does not just compare neighbours.
        ASSERT_GT(blocks.rend() - last_alike, static_cast<std::ptrdiff_t>(blocks.size() / 2)) << c.name;
        EXPECT_EQ(hashed.hashes.front(), hashed.hashes[static_cast<std::size_t>(blocks.rend() - last_alike - 1)]) << c.name;
    }
}

// The parts of a compared block that most cases spell out. Block ranges are left out and tested
// separately, and removed defaults to empty so that cases without lost characters can omit it.
struct Entry {
    BlockStatus status;
    std::string text;
    std::vector<UnitRange> removed = {};
};

std::vector<Entry> entries(const history::Comparison& comparison)
{
    std::vector<Entry> out;
    for (auto const& block : comparison.blocks)
        out.push_back({ block.status, block.text, block.removed_chars });
    return out;
}

bool operator==(const Entry& a, const Entry& b) { return a.status == b.status && a.text == b.text && a.removed == b.removed; }

// Lets a failed comparison print the entries readably, since GoogleTest uses a type's stream
// operator when it finds one.
std::ostream& operator<<(std::ostream& out, const Entry& entry)
{
    out << history::block_status_name(entry.status) << " \"" << entry.text << "\" [";
    for (auto const& range : entry.removed)
        out << "[" << range.from << "," << range.to << "]";
    return out << "]";
}

TEST(CompareTexts, PairsOnlyReplacementsOfEqualLength)
{
    // A block that stayed the same carries no text, hence the empty strings. Removed ranges count
    // UTF-16 units within the old block, and added characters are not listed: "abcd" to "ad" gives
    // 1 to 3, while "abcd" to "abxcd" gives none. After an emoji, which takes two units, the lost
    // b stands at 3 to 4. One old block against two new ones is not paired and shows as removed
    // and added.
    auto const S = BlockStatus::Same, R = BlockStatus::Removed, C = BlockStatus::Changed, A = BlockStatus::Added;
    struct Case {
        std::string old_text, new_text;
        std::vector<Entry> expected;
    } const cases[] = {
        { "", "", {} },
        { "\n\n", "  \n", {} },
        { "x", "x", { { S, "" } } },
        { "A\n\nB\n\nC", "A\n\nX\n\nY\n\nC", { { S, "" }, { R, "B" }, { A, "X" }, { A, "Y" }, { S, "" } } },
        { "A\n\nB\n\nC", "A\n\nX\n\nC", { { S, "" }, { C, "B", { { 0, 1 } } }, { S, "" } } },
        { "abcd", "abxcd", { { C, "abcd", {} } } },
        { "abcd", "axcd", { { C, "abcd", { { 1, 2 } } } } },
        { "abcd", "ad", { { C, "abcd", { { 1, 3 } } } } },
        { "\U0001F600abcd", "\U0001F600axcd", { { C, "\U0001F600abcd", { { 3, 4 } } } } },
        { "A\n\nB", "A", { { S, "" }, { R, "B" } } },
        { "A", "A\n\nB", { { S, "" }, { A, "B" } } },
    };
    for (auto const& c : cases) {
        auto const comparison = history::compare_texts(c.old_text, c.new_text);
        EXPECT_EQ(entries(comparison), c.expected) << c.old_text << " -> " << c.new_text;
    }
    auto const one = history::compare_texts("x", "x");
    ASSERT_EQ(one.blocks.size(), 1u);
    EXPECT_EQ(one.blocks[0].old_range, (UnitRange { 0, 1 }));
    EXPECT_EQ(one.blocks[0].new_range, (UnitRange { 0, 1 }));
    // B is removed and nothing counts as changed, although X and Y stand in its place; two blocks
    // are added and two stay the same.
    auto const summary = history::compare_texts("A\n\nB\n\nC", "A\n\nX\n\nY\n\nC").summary;
    EXPECT_EQ(summary, (history::ComparisonSummary { 1, 0, 2, 2 }));
}

// Blocks meet by their hashes first: a moved block is removed and added, equal
// blocks anywhere pair, and an empty or one-block version compares whole.
TEST(CompareTexts, BlocksMeetByTheirTexts)
{
    // When C moves to the front, A and B keep their pairing and C appears twice, once added and
    // once removed. In "one" to "two" the shared character is the o, so the lost part is "ne",
    // units 1 to 3.
    auto const S = BlockStatus::Same, R = BlockStatus::Removed, C = BlockStatus::Changed, A = BlockStatus::Added;
    struct Case {
        std::string old_text, new_text;
        std::vector<Entry> expected;
    } const cases[] = {
        { "", "A\n\nB", { { A, "A" }, { A, "B" } } },
        { "A\n\nB", "", { { R, "A" }, { R, "B" } } },
        { "one", "two", { { C, "one", { { 1, 3 } } } } },
        { "one", "one\n\ntwo", { { S, "" }, { A, "two" } } },
        { "A\n\nB\n\nC", "C\n\nA\n\nB", { { A, "C" }, { S, "" }, { S, "" }, { R, "C" } } },
        { "A\n\nB\n\nA", "A\n\nA", { { S, "" }, { R, "B" }, { S, "" } } },
        { "# A\n\nA", "A\n\n# A", { { R, "# A" }, { S, "" }, { A, "# A" } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(entries(history::compare_texts(c.old_text, c.new_text)), c.expected) << c.old_text << " -> " << c.new_text;
}

TEST(CompareTexts, ASpentBudgetStillGivesEveryBlockOnce)
{
    history::CompareBudget const spent { {}, {}, {} };
    // Between the shared A and D stand two old and two new blocks. Being equal in number they pair
    // in order, B with X and C with Y, and each pair has its single character marked as lost.
    auto const comparison = history::compare_texts("A\n\nB\n\nC\n\nD", "A\n\nX\n\nY\n\nD", spent);
    EXPECT_EQ(entries(comparison), (std::vector<Entry> {
                                       { BlockStatus::Same, "" },
                                       { BlockStatus::Changed, "B", { { 0, 1 } } },
                                       { BlockStatus::Changed, "C", { { 0, 1 } } },
                                       { BlockStatus::Same, "" },
                                   }));
}

TEST(CompareTexts, WritesRangesAsPairsAndNullWhenAbsent)
{
    auto const json = history::write_comparison(history::compare_texts("A\n\nB", "A\n\nC\n\nD"));
    // The JSON object sorts its keys by name, so the expected string lists them alphabetically and
    // not in the order a writer sets them. One removed block faces two added ones here, which
    // leaves a null on one side of each.
    EXPECT_EQ(json.dump(), R"({"blocks":[)"
                           R"({"newRange":[0,1],"oldRange":[0,1],"removedChars":[],"status":"same","text":""},)"
                           R"({"newRange":null,"oldRange":[3,4],"removedChars":[],"status":"removed","text":"B"},)"
                           R"({"newRange":[3,4],"oldRange":null,"removedChars":[],"status":"added","text":"C"},)"
                           R"({"newRange":[6,7],"oldRange":null,"removedChars":[],"status":"added","text":"D"}],)"
                           R"("summary":{"added":2,"changed":0,"removed":1,"same":1}})");
}

// The reply written straight as text is the reply the JSON value writes, byte for
// byte, whatever the blocks hold: the page reads one or the other.
TEST(CompareTexts, TheTextReplyIsTheValueReplyWrittenOut)
{
    // Blocks that stayed the same are written with an empty text, so quotes, backslashes and
    // control characters reach the output only from changed, removed or added blocks. That is why
    // the pairs with special characters differ slightly between old and new.
    struct Case {
        std::string old_text, new_text;
    } const cases[] = {
        { "", "" },
        { "", "only new" },
        { "only old", "" },
        { "one block", "one block" },
        { "one block", "one blocks" },
        { "A\n\nB\n\nC", "C\n\nA\n\nB" },
        { "A\n\nA\n\nB", "B\n\nA" },
        { "say \"hi\" \\ back\tslash", "say \"ho\" \\ back\tslash" },
        { "bell \x07 escape \x1b del \x7f\r\n\f\b", "bell \x07 escape \x1b del\r\n" },
        { "Größe 文字 \U0001F600 naïve", "Größe 文字 \U0001F601 naive" },
        { "```\nunclosed \"fence\"", "```\nunclosed fence\n```" },
    };
    for (auto const& c : cases) {
        auto const comparison = history::compare_texts(c.old_text, c.new_text);
        EXPECT_EQ(history::write_comparison_text(comparison), history::write_comparison(comparison).dump()) << c.old_text << " -> " << c.new_text;
    }
}

// A long reply is written in parts on several threads and joined in order.
TEST(CompareTexts, ALongTextReplyIsTheValueReplyWrittenOut)
{
    std::string old_text, new_text;
    // Two of three paragraphs are altered, and one in seven is followed by a new block. Paragraphs
    // 4 and 5 pair as changed, but 7 and 8 face three new blocks because of "new 7", so they come
    // out as removed and added. The reply thus mixes all four statuses.
    for (int n = 0; n < 20000; ++n) {
        auto const words = "Paragraph " + std::to_string(n) + " with \"quotes\", Größe \U0001F600 and words enough to be long";
        old_text += words + "\n\n";
        new_text += (n % 3 ? words + " changed" : words) + "\n\n";
        if (n % 7 == 0)
            new_text += "new " + std::to_string(n) + "\n\n";
    }
    auto const comparison = history::compare_texts(old_text, new_text);
    // This check and the next one confirm that the data has many changed blocks and over a
    // mebibyte of block text, so the comparison below cannot pass on a reply that turned out
    // short.
    ASSERT_GT(comparison.summary.changed, 5000u);
    std::size_t text_bytes = 0;
    for (auto const& block : comparison.blocks)
        text_bytes += block.text.size();
    ASSERT_GT(text_bytes, 1u << 20);
    EXPECT_EQ(history::write_comparison_text(comparison), history::write_comparison(comparison).dump());
}

// An old text known to be well-formed takes the short way for a pair that only
// gained or only lost characters; every pair comes out as the full search makes it.
TEST(CompareTexts, AWellFormedOldTextGivesTheSameEntries)
{
    std::string old_text, new_text;
    char const* const words[] = { "plain", "Größe", "文字", "\U0001F600", "naïve" };
    for (int n = 0; n < 400; ++n) {
        std::string block = "Block " + std::to_string(n);
        for (int w = 0; w < 8; ++w)
            block += std::string(" ") + words[(n + w) % 5];
        old_text += block + "\n\n";
        // The position is a byte offset at a half, a third or a quarter of the block, so an edit
        // there may fall inside a multi-byte character.
        auto const at = block.size() / (2 + n % 3);
        // Cases 0 and 4 insert characters, 1 and 3 take some away, and 2 replaces some, so pairs
        // that only gain or only lose are mixed with pairs that need the full search.
        switch (n % 5) {
        case 0: block.insert(at, " added"); break;
        case 1: block.erase(at, 5); break;
        case 2: block.replace(at, 3, "xyz"); break;
        case 3: block.erase(block.size() - 4); break;
        case 4: block.insert(0, "\U0001F601 "); break;
        }
        // Mends characters that an edit cut apart, which can turn a pure insertion or deletion
        // into a mixed change. The old text was copied before the edit and keeps whole characters.
        new_text += text::utf8_lossy(block) + "\n\n";
    }
    auto old_blocks = history::hash_blocks(old_text);
    auto const new_blocks = history::hash_blocks(new_text);
    auto const searched = history::compare_blocks(old_blocks, new_blocks);
    // The flag is a promise about the old text, and it holds because that text was put together
    // from whole strings. It is set after the first comparison, so the same blocks are compared
    // once without it and once with it.
    old_blocks.well_formed = true;
    auto const trusted = history::compare_blocks(old_blocks, new_blocks);
    ASSERT_GT(trusted.summary.changed, 300u);
    EXPECT_EQ(trusted.blocks, searched.blocks);
    EXPECT_EQ(history::write_comparison_text(trusted), history::write_comparison_text(searched));
}

TEST(CompareTexts, TheTextReplyMendsIllFormedUtf8)
{
    history::Comparison comparison;
    // The byte 0xff cannot occur in UTF-8, and 0xc3 starts a two-byte character that the b does
    // not continue, so each becomes one replacement character. The literal is split before the b
    // because it would otherwise be read as another hex digit of the escape.
    comparison.blocks.push_back({ BlockStatus::Removed, UnitRange { 0, 3 }, std::nullopt, std::string("a\xff\xc3" "b"), {} });
    comparison.summary.removed = 1;
    auto const text = history::write_comparison_text(comparison);
    auto const parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["blocks"][0]["text"], "a\uFFFD\uFFFDb");
    // By default dump throws on ill-formed UTF-8, so the reference is written with the replacing
    // handler. Parsed values are compared here instead of bytes.
    EXPECT_EQ(parsed, nlohmann::json::parse(history::write_comparison(comparison).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

TEST(RunParts, EveryPartRunsAndAHelpersFailureReachesTheCaller)
{
    std::vector<int> ran(4, 0);
    // Each part touches its own element, so the parts need no lock; a count other than 1 would
    // show a part that was skipped or run twice.
    history::run_parts(4, [&](unsigned part) { ran[part] += 1; });
    EXPECT_EQ(ran, (std::vector<int> { 1, 1, 1, 1 }));
    for (unsigned failing : { 0u, 3u }) {
        // The parts write to this local vector by reference, so run_parts has to wait for all of
        // them before it passes the exception on. The failing part throws before its mark, which
        // leaves three marks of four.
        std::vector<int> ended(4, 0);
        EXPECT_THROW(history::run_parts(4, [&](unsigned part) {
            if (part == failing)
                throw std::runtime_error("part failed");
            ended[part] = 1;
        }),
                     std::runtime_error)
            << failing;
        EXPECT_EQ(std::count(ended.begin(), ended.end(), 1), 3) << "the other parts still end";
    }
}

// The new text with the change made, offsets in UTF-16 units.
std::string applied(const std::string& text, const records::Change& change)
{
    auto byte = [&](std::size_t units) {
        std::size_t at = 0, walked = 0;
        while (walked < units && at < text.size()) {
            auto const lead = static_cast<unsigned char>(text[at]);
            // The lead byte gives the length of a character in UTF-8. One of four bytes counts as
            // two UTF-16 units and a shorter one as one, so for an emoji followed by B, two units
            // lead to byte 4. The offset should not fall between the two units of a pair: one unit
            // also leads to byte 4.
            std::size_t const length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            walked += length == 4 ? 2 : 1;
            at += length;
        }
        return at;
    };
    auto const from = byte(change.from), to = byte(change.to);
    return text.substr(0, from) + change.insert + text.substr(to);
}

TEST(BlockRestoreChange, PutsABlockBackWithTheOldGap)
{
    struct Case {
        std::string old_text, new_text;
        // An index into the blocks of the comparison, not into those of the old text; added blocks
        // count as well.
        std::size_t index;
        std::string restored;
    } const cases[] = {
        // A removed first block into a text without blocks: the block alone.
        { "A", "\n", 0, "A\n" },
        // No shared block before it: the block and the old gap after it at 0.
        { "A\n\n\nB", "X", 0, "A\n\n\nX" },
        { "A\n\n\nB", "B", 0, "A\n\n\nB" },
        { "A\n\nB", "X", 1, "B\n\nX" },
        // After a shared block: its old gap, one or two blank lines alike.
        { "S\n\nB", "S", 1, "S\n\nB" },
        { "S\n\n\nB\n\nT", "S\n\nT", 1, "S\n\n\nB\n\nT" },
        { "# S\nB\n\nT", "# S\n\nT", 1, "# S\nB\n\nT" },
        // A changed block replaces exactly the new block's range.
        { "S\n\nold\n\nT", "S\n\nnew one\n\nT", 1, "S\n\nold\n\nT" },
    };
    for (auto const& c : cases) {
        // With "A\n\nB" against "X", the comparison holds A removed, B removed and X added.
        // Restoring index 1 finds no shared block before B and puts it at 0; since B ends the old
        // text and has no gap after it, a plain blank line separates it from X.
        auto const comparison = history::compare_texts(c.old_text, c.new_text);
        auto const change = history::block_restore_change(comparison.blocks, c.old_text, c.index);
        ASSERT_TRUE(change.has_value()) << c.old_text << " -> " << c.new_text;
        EXPECT_EQ(applied(c.new_text, *change), c.restored) << c.old_text << " -> " << c.new_text;
    }

    // Only a removed or changed block has something to bring back, so a shared one, an added one
    // and an index past the last block give no change.
    auto const comparison = history::compare_texts("S\n\nB", "S\n\nB\n\nN");
    EXPECT_FALSE(history::block_restore_change(comparison.blocks, "S\n\nB", 0).has_value()) << "same";
    EXPECT_FALSE(history::block_restore_change(comparison.blocks, "S\n\nB", 2).has_value()) << "added";
    EXPECT_FALSE(history::block_restore_change(comparison.blocks, "S\n\nB", 3).has_value()) << "past the end";

    // The gap is taken from the old text by characters: an astral character before
    // it shifts the units, not the bytes.
    std::string const old_text = "\U0001F600\n\n\n\nB";
    auto const astral = history::compare_texts(old_text, "\U0001F600");
    // The emoji is the shared block and ends at unit 2, though it takes four bytes. The change is
    // therefore an insertion at 2 that carries the old gap of four line breaks and the B.
    auto const change = history::block_restore_change(astral.blocks, old_text, 1);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(*change, (records::Change { 2, 2, "\n\n\n\nB" }));
}

// Real Markdown files of the documentation packages, as many as `most`.
std::vector<std::string> sample_markdown(std::size_t most)
{
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    // The error code keeps the walk from throwing. If the folder cannot be opened, the iterator
    // equals the end at once and the result is empty, which the test using it reports.
    for (auto it = std::filesystem::recursive_directory_iterator(KAVELU_DOCUMENTS, std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        // When file_size fails it returns the largest value of its type, so a file whose size
        // cannot be read fails the limit and is skipped.
        if (it->is_regular_file(error) && it->path().extension() == ".md" && it->file_size(error) < 200'000)
            paths.push_back(it->path());
    }
    // The order of a directory walk is unspecified. Sorting before the cut makes the choice of
    // files the same on each run over the same tree.
    std::sort(paths.begin(), paths.end());
    if (paths.size() > most)
        paths.resize(most);
    std::vector<std::string> texts;
    for (auto const& path : paths) {
        std::ifstream in(path, std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return texts;
}

// Random edits of whole lines: drop, duplicate, change a character, insert a
// paragraph, a heading or a list item, join or split at a blank line.
std::string edited(const std::string& text, std::mt19937& random)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto const end = text.find('\n', start);
        // The piece after the last line break is kept even when empty: "a\n" becomes "a" and "",
        // and joining them gives "a\n" again. Differences from the original thus come from the
        // edits alone.
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    static char const* const inserts[] = { "A new paragraph.", "# New heading", "- new item", "", "| a | b |", "```" };
    int const edits = 1 + static_cast<int>(random() % 12);
    // Deletions can empty a short text, and the position below would then be a remainder by zero.
    for (int e = 0; e < edits && !lines.empty(); ++e) {
        auto const at = random() % lines.size();
        switch (random() % 4) {
        case 0:
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 1:
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
            break;
        case 2:
            // This replaces a single byte, so in a multi-byte character it leaves ill-formed UTF-8
            // that the comparison must cope with. An empty line has no byte to pick and would give
            // a remainder by zero.
            if (!lines[at].empty())
                lines[at][random() % lines[at].size()] = 'Z';
            break;
        case 3:
            // An inserted empty line can split a block in two, and an inserted fence can swallow
            // what follows up to the next fence line, so a small edit may regroup a large part of
            // the text.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), inserts[random() % std::size(inserts)]);
            break;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

// The lines that are not blank, in order: what a text says, blank-line runs aside.
std::vector<std::string> said_lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (auto const& line : history::split_lines(text)) {
        if (history::block_line_kind(line.text).tag != Tag::Blank)
            lines.emplace_back(line.text);
    }
    return lines;
}

TEST(CompareTexts, RandomEditsOfRealFilesCoverEveryBlockAndRestoreTheOldText)
{
    auto const samples = sample_markdown(12);
    ASSERT_FALSE(samples.empty()) << kavelu::testing::missing_document_packages();
    // A fixed seed gives the same edits on each run over the same files, because the standard
    // fixes the output of mt19937 and the edits use it directly.
    std::mt19937 random(20);
    std::size_t statuses[4] = {};
    for (auto const& old_text : samples) {
        for (int round = 0; round < 4; ++round) {
            auto const new_text = edited(old_text, random);
            auto const comparison = history::compare_texts(old_text, new_text);

            std::vector<UnitRange> old_ranges, new_ranges;
            for (auto const& block : comparison.blocks) {
                ++statuses[static_cast<int>(block.status)];
                if (block.old_range)
                    old_ranges.push_back(*block.old_range);
                if (block.new_range)
                    new_ranges.push_back(*block.new_range);
            }
            std::vector<UnitRange> old_blocks, new_blocks;
            for (auto const& block : history::split_blocks(old_text))
                old_blocks.push_back(block.units);
            for (auto const& block : history::split_blocks(new_text))
                new_blocks.push_back(block.units);
            // Both lists must match in order and length, which shows that the comparison neither
            // loses, repeats nor reorders a block of either text.
            ASSERT_EQ(old_ranges, old_blocks);
            ASSERT_EQ(new_ranges, new_blocks);

            // Back to front, so every change leaves the offsets before it as they were.
            std::string restored = new_text;
            // The order also matters for neighbours: when B and C were both removed after S, C is
            // put back behind S first, and B then goes between them. The index is tested before it
            // is decreased, so the unsigned counter stops at 0.
            for (std::size_t i = comparison.blocks.size(); i-- > 0;) {
                auto const& block = comparison.blocks[i];
                // An added block is cut out by its range in the new text, but the blank lines
                // around it remain. That is why the result is compared by its non-blank lines. A
                // block that stayed the same yields no change and is left alone.
                if (block.status == BlockStatus::Added)
                    restored = applied(restored, { block.new_range->from, block.new_range->to, "" });
                else if (auto change = history::block_restore_change(comparison.blocks, old_text, i))
                    restored = applied(restored, *change);
            }
            ASSERT_EQ(said_lines(restored), said_lines(old_text));
        }
    }
    // Each of the four statuses must have come up at least once over the samples, or the checks
    // above would have missed a branch.
    for (auto count : statuses)
        EXPECT_GT(count, 0u);
}

}
}

/*
 * Checks the conversion's shared regular expressions by what they replace or find in short samples
 * of HTML, CSS lengths and heading text. Expected strings put brackets around the captured groups
 * where the split matters. A find has two layers: the outer result tells whether the search ran,
 * the inner one whether anything matched.
 */
#include <thread>

#include <gtest/gtest.h>

#include "conversion/model/patterns.h"

namespace kavelu::conversion {
namespace {

struct PatternCase {
    const char* subject;
    const char* expected;
};

void expect_replaced(const search::Regex& regex, const char* replacement, std::initializer_list<PatternCase> cases)
{
    for (const auto& c : cases) {
        auto out = regex.replace_all(c.subject, replacement);
        ASSERT_TRUE(out) << c.subject;
        EXPECT_EQ(*out, c.expected) << c.subject;
    }
}

TEST(Patterns, DirectionStep)
{
    // Tag names match whole, so "param" is not taken for "p", and pre, table and tr are left as
    // they are. The second group puts the rest of the tag back.
    expect_replaced(direction_patterns().block_start, R"(<$1 dir="auto"$2)",
                    {
                        { "<p>a</p><h2 id=x>b</h2><li>c<td>d<th>e", R"(<p dir="auto">a</p><h2 dir="auto" id=x>b</h2><li dir="auto">c<td dir="auto">d<th dir="auto">e)" },
                        { "<pre><table><tr><pre>", "<pre><table><tr><pre>" },
                        { "<param><lix><h7>", "<param><lix><h7>" },
                    });
    // The table's inside, tags removed, decides its direction.
    auto table = direction_patterns().bare_table.find("x<table>\n<tr><td>שלום</td></tr>\n</table><table>y</table>");
    ASSERT_TRUE(table && *table);
    // Group offsets are bytes from the start of the subject, so the end must be reduced by the
    // start once the front is cut off. The match stops at the first closing tag and leaves the
    // second table out.
    auto inside = std::string("x<table>\n<tr><td>שלום</td></tr>\n</table>").substr((*table)->groups[1].first);
    EXPECT_EQ(inside.substr(0, (*table)->groups[1].second - (*table)->groups[1].first), "\n<tr><td>שלום</td></tr>\n");
    expect_replaced(direction_patterns().tag, "", { { "\n<tr><td>שלום</td></tr>\n", "\nשלום\n" } });
    auto with_attributes = direction_patterns().bare_table.find("<table class=x>a</table>");
    ASSERT_TRUE(with_attributes);
    // The search ran but found nothing: a table that has attributes is not a bare one.
    EXPECT_FALSE(*with_attributes);
}

TEST(Patterns, AutoDirectionStep)
{
    const auto& set = auto_direction_patterns();
    auto marked = set.marked_start.find(R"(<ul><li dir="auto">x</li>)");
    ASSERT_TRUE(marked && *marked);
    EXPECT_EQ((*marked)->begin, 4u);
    auto edge = set.block_edge.find("text <b>bold</b> <ul><li>", 0);
    ASSERT_TRUE(edge && *edge);
    // The inline b tags are passed over; the first block tag begins at byte 17.
    EXPECT_EQ((*edge)->begin, 17u);
    // References go along with the tags, even one that spells a letter.
    expect_replaced(set.tag_or_reference, "", { { "&#x5d0;<b>a</b>&amp;&rlm;b", "ab" } });
}

TEST(Patterns, SlugCharacters)
{
    // Letters, digits and combining marks of any script stay, as do hyphen, underscore and the
    // plain space; tabs and no-break spaces go.
    expect_replaced(slug_pattern(), "",
                    { { "keep-these_1 2", "keep-these_1 2" }, { "a.b!c:d", "abcd" }, { "tab\tnbsp\u00a0", "tabnbsp" },
                      { "e\u0301 中 ٣", "e\u0301 中 ٣" } });
}

TEST(Patterns, Lengths)
{
    // The first group is whatever stands before the number and must be put back. A letter directly
    // before the number or after the unit prevents a match.
    expect_replaced(relative_length_pattern(), "$1[$2 $3]",
                    { { "1em", "[1 em]" }, { "0 .5rem,(-2em /3em", "0 [.5 rem],([-2 em] /[3 em]" },
                      { "a1em 2emx 2.5em", "a1em 2emx [2.5 em]" }, { "\u00a0" "4em", "\u00a0[4 em]" } });
    expect_replaced(point_length_pattern(), "$1[$2]",
                    { { "12pt", "[12]" }, { "x 1.5pt,(-3pt)", "x [1.5],([-3])" }, { "a12pt #12pt x.5pt y-4pt 12ptx", "a12pt #12pt x.5pt y-4pt 12ptx" }, { " .5pt -4pt", " [.5] [-4]" },
                      { "٣pt", "[٣]" } });
}

TEST(Patterns, SharedAcrossThreads)
{
    std::vector<const search::Regex*> seen(8);
    std::vector<std::thread> threads;
    // The vector already has its full size, so each thread writes its own element without
    // reallocation. The index is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &slug_pattern(); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ(p, seen.front());
}

}
}

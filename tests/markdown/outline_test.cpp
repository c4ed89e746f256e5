/*
 * Checks handle_outline, which lists a text's headings, and write_outline, which turns that list
 * into JSON. The headings helper cuts an outline down to level and text for the first two tests.
 * The others read the reply itself for positions, the revision handed through and the size limit.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "markdown/outline.h"

namespace kavelu::markdown {
namespace {

std::vector<std::pair<int, std::string>> headings(std::string_view text)
{
    auto outline = handle_outline(text, 1);
    EXPECT_TRUE(outline.has_value());
    std::vector<std::pair<int, std::string>> list;
    for (const auto& h : outline->headings)
        list.push_back({h.level, h.text});
    return list;
}

using List = std::vector<std::pair<int, std::string>>;

TEST(Outline, FrontMatterIsNeverAHeading)
{
    EXPECT_EQ(headings("---\ntitle: x\n---\n# A\n"), (List{{1, "A"}}));
    EXPECT_EQ(headings("+++\ntitle = 1\n+++\n# A\n"), (List{{1, "A"}}));
    // Away from front matter, a line of --- under text still makes a level 2 heading.
    EXPECT_EQ(headings("Text\n===\n\nMore\n---\n"), (List{{1, "Text"}, {2, "More"}}));
}

TEST(Outline, HeadingTextIsWhatTheReaderSees)
{
    EXPECT_EQ(headings("# A *b* `c` [d](e) ![f](g)\n"), (List{{1, "A b c d f"}}));
    EXPECT_EQ(headings("## Two <span>words</span>\n"), (List{{2, "Two words"}}));
    EXPECT_EQ(headings("#\n"), (List{{1, ""}}));
    // The line break inside a heading is given as one space.
    EXPECT_EQ(headings("one\ntwo\n===\n"), (List{{1, "one two"}}));
    EXPECT_EQ(headings("> # quoted\n- ## listed\n"), (List{{1, "quoted"}, {2, "listed"}}));
    // Heading attributes, math and footnotes are off.
    EXPECT_EQ(headings("# H {#id}\n# $x$ and [^1]\n"), (List{{1, "H {#id}"}, {1, "$x$ and [^1]"}}));
}

TEST(Outline, PositionsCountUtf16AndLines)
{
    auto outline = handle_outline("0123456789\n0123456789\n# H\n", 7);
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->headings.size(), 1u);
    // Each digit line is 10 characters and a line feed, so the third line starts at 2 * 11 = 22.
    // Lines count from 1.
    EXPECT_EQ(outline->headings[0].from, 22u);
    EXPECT_EQ(outline->headings[0].line, 3u);
    auto wide = handle_outline("\xf0\x9f\x98\x80\n# H\n", 7);
    // The emoji is four bytes in UTF-8 but two units in UTF-16, so with the line feed the heading
    // starts at 3, not 5.
    EXPECT_EQ(wide->headings[0].from, 3u);
    EXPECT_EQ(write_outline(*outline).dump(), R"({"headings":[{"from":22,"level":1,"line":3,"text":"H"}],"revision":7})");
}

TEST(Outline, TextOverTenMebibytesIsRefused)
{
    std::string text(outline_text_limit, 'a');
    EXPECT_TRUE(handle_outline(text, 1).has_value());
    text += 'a';
    auto refused = handle_outline(text, 1);
    ASSERT_FALSE(refused);
    const auto* message = refused.error().message();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->key(), "backend.limit");
    EXPECT_EQ(message->labels().at("subject"), "ui.outline");
    EXPECT_EQ(message->values().at("limit"), "10 MiB");
}

}
}

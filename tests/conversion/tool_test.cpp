/*
 * Sends JSON request lines to the conversion tool and checks what it answers for each op, for page
 * styles and for bad input. Both tests go through ask(), which writes one request per line and
 * adds a broken last line, so there is one reply more than there are requests. Replies are matched
 * to requests by position.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/conversion_tool.h"

namespace kavelu::conversion {
namespace {

// One request line per element, through the real tool, and a last line that is no
// JSON; its reply lines.
std::vector<nlohmann::json> ask(const std::vector<nlohmann::json>& requests)
{
    // dump() without an indent escapes newlines inside strings, so each request stays on a single
    // line even when its text has several.
    std::vector<std::string> lines;
    for (const auto& r : requests)
        lines.push_back(r.dump());
    lines.push_back("not json");
    return kavelu::testing::ask_conversion_tool_lines(lines);
}

TEST(ConversionTool, AnswersEachOp)
{
    auto replies = ask({
        { { "op", "model" }, { "text", "# Hi\n\n<div>x</div>\n" } },
        { { "op", "model" }, { "text", std::string(127, '>') + " deep\n" } },
        { { "op", "markdown" }, { "text", "- a\n- b\n" } },
        { { "op", "footnotes" }, { "text", "a[^x]\n\n[^x]: X\n" } },
        { { "op", "toc" }, { "text", "[toc]\n\n# A\n" }, { "linked", true } },
        { { "op", "diagrams" }, { "text", "```mermaid\nA\n```\n" },
          { "diagrams", { { { "source", "A" }, { "svg", "<svg onload=\"x()\"/>" }, { "png", "" } } } } },
    });
    ASSERT_EQ(replies.size(), 7u);
    // The 127 nested quotes in the second request exceed a limit and give an error, yet the
    // replies after it still arrive in their places.
    EXPECT_EQ(replies[0]["events"][0], nlohmann::json::parse(R"({"Start":{"Heading":{"attrs":[],"classes":[],"id":"hi","level":"H1"}}})"));
    EXPECT_EQ(replies[0]["warnings"].size(), 1u);
    EXPECT_EQ(replies[1]["error"]["message"]["key"], "backend.limit");
    EXPECT_EQ(replies[2]["markdown"], "* a\n* b\n");
    EXPECT_EQ(replies[3]["notes"][0]["number"], 1);
    EXPECT_EQ(replies[3]["events"][2], nlohmann::json::parse(R"({"FootnoteReference":"1"})"));
    EXPECT_EQ(replies[4]["events"][0], nlohmann::json::parse(R"({"Html":"<nav class=\"toc\">\n"})"));
    // The `onload` attribute is dropped from the drawing, and one warning reports it.
    EXPECT_EQ(replies[5]["events"][0], nlohmann::json::parse(R"({"Html":"<figure class=\"diagram\"><svg/></figure>\n"})"));
    EXPECT_EQ(replies[5]["warnings"].size(), 1u);
    EXPECT_EQ(replies[6]["error"]["code"], "Invalid");
}

TEST(ConversionTool, GivesThePageStyles)
{
    auto replies = ask({
        { { "op", "spacingCss" }, { "spacing", 0 } },
        { { "op", "spacingCss" }, { "spacing", "2" } },
        { { "op", "languageFonts" } },
    });
    ASSERT_EQ(replies.size(), 4u);
    // Spacing must be a JSON number: 0 is answered, the string "2" is refused.
    EXPECT_EQ(replies[0]["css"], ":root{--prose-leading:1.4;--prose-gap:0.5em;--prose-heading-scale:0.6;--prose-item-gap:0.2em;--prose-cell-leading:1.25;--prose-cell-pad:2pt;}");
    EXPECT_EQ(replies[1]["error"]["code"], "Invalid");
    EXPECT_EQ(replies[2]["css"].get<std::string>().rfind("article:lang(ar){font-family:", 0), 0u);
}

}
}

/*
 * Sends fourteen JSON requests to the conversion tool in one batch and checks the replies by
 * position. The requests cover language rules, hyphenation, superscripts, ruby, Thai breaks,
 * spacing and typesetting, with some languages that get no result and one incomplete request.
 * Since a reply is found by its index alone, a new request belongs at the end of the list, or the
 * indices below it must move too.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/conversion_tool.h"

namespace kavelu::conversion {
namespace {

using nlohmann::json;

// One request line per element through the real conversion tool; its reply lines.
std::vector<json> ask_tool(const std::vector<json>& requests) { return testing::ask_conversion_tool(requests); }

TEST(TypographyOps, EachOpAnswers)
{
    auto replies = ask_tool({
        { { "op", "rules" }, { "lang", "ar-SA-u-nu-latn" } },
        { { "op", "rules" }, { "lang", "en_GB" } },
        { { "op", "hyphenateWord" }, { "lang", "en" }, { "word", "hyphenation" } },
        { { "op", "hyphenateWord" }, { "lang", "ja" }, { "word", "hyphenation" } },
        { { "op", "hyphenateText" }, { "lang", "de-CH" }, { "text", "Silbentrennung hier" } },
        { { "op", "superscripts" }, { "lang", "fr" }, { "text", "le XIXe siècle" } },
        { { "op", "superscripts" }, { "lang", "en" }, { "text", "le XIXe siècle" } },
        { { "op", "ruby" }, { "text", "漢字《かんじ》です" } },
        { { "op", "thaiBreaks" }, { "text", "ภาษาไทย" }, { "preceded", false } },
        { { "op", "autospace" }, { "text", "中文English" }, { "space", " " } },
        { { "op", "hyphenateWord" }, { "lang", "en" } },
        { { "op", "typeset" }, { "lang", "es" }, { "text", "Vienes?" }, { "inverted", true } },
        { { "op", "typeset" }, { "lang", "ja" }, { "text", "\"x\"" }, { "runs", 2 } },
        { { "op", "hyphenateText" }, { "lang", "ja" }, { "text", "hyphenation here" }, { "runs", 1 } },
    });
    // Stops before the indexing below if a reply is missing; the faulty request must also get its
    // line.
    ASSERT_EQ(replies.size(), 14u);
    EXPECT_EQ(replies[0]["rules"]["digits"], "latn");
    EXPECT_EQ(replies[0]["rules"]["calendar"], "islamic-umalqura");
    // The underscore form en_GB gets null rules, not an error.
    EXPECT_TRUE(replies[1]["rules"].is_null());
    // Points count the characters before a break: hy-phen-ation breaks after 2 and 6.
    EXPECT_EQ(replies[2]["points"], json::parse("[2, 6]"));
    EXPECT_TRUE(replies[3]["points"].is_null());
    // Sil-ben-tren-nung gives 3, 6 and 10; "hier" adds none.
    EXPECT_EQ(replies[4]["points"], json::parse("[3, 6, 10]"));
    // The range is half open and counts characters: "le XIX" takes 0 to 5, so the "e" is 6 to 7.
    EXPECT_EQ(replies[5]["edits"], json::parse(R"([{"start": 6, "end": 7, "text": "e"}])"));
    EXPECT_EQ(replies[6]["edits"], json::array());
    // The whole ruby spans 0 to 7 with its brackets, the base only 0 to 2.
    EXPECT_EQ(replies[7]["rubies"], json::parse(R"([{"from": 0, "to": 7, "base_from": 0, "base_to": 2, "readings": ["かんじ"]}])"));
    EXPECT_EQ(replies[7]["plain"], "漢字（かんじ）です");
    EXPECT_EQ(replies[8]["breaks"], json::parse("[4]"));
    // The space arrives by replacing the character before the gap, not as an empty insertion.
    EXPECT_EQ(replies[9]["edits"], json::parse(R"([{"start": 1, "end": 2, "text": "文 "}])"));
    EXPECT_TRUE(replies[10].contains("error"));
    EXPECT_EQ(replies[11]["edits"], json::parse(R"([{"start": 0, "end": 1, "text": "¿V"}])"));
    EXPECT_EQ(replies[11]["text"], "¿Vienes?");
    EXPECT_FALSE(replies[11].contains("seconds"));
    // A timed run answers as an untimed one, with the time of the pass beside it.
    EXPECT_EQ(replies[12]["text"], "\"x\"");
    EXPECT_TRUE(replies[12]["seconds"].is_number());
    // Text without patterns answers an empty array, where a single word answers null.
    EXPECT_EQ(replies[13]["points"], json::array());
    EXPECT_TRUE(replies[13]["seconds"].is_number());
}

}
}

/*
 * Checks the CSS and SVG text that the HTML conversion generates: font rules for languages,
 * variables for spacing steps, and the pictures of alerts. Where the shared JSON fixture holds the
 * expectations, a test rebuilds the CSS from it and compares whole strings, so order and
 * punctuation count as much as values. The other tests carry literal tables of their own. Font
 * tables written inline go through the table reader, which yields nothing for a malformed one,
 * before the rule writer sees them.
 */
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conversion/html/alert_icons.h"
#include "conversion/html/language_fonts.h"
#include "conversion/html/spacing_steps.h"

namespace kavelu::conversion {
namespace {

// The expectations the writing view's tests read too, so both sides agree.
const nlohmann::json& shared_fixture()
{
    // Parsed once, on the first call, and shared by the tests afterwards. A file that cannot be
    // opened gives empty text, on which parse throws, so a missing fixture fails the test instead
    // of leaving it with nothing to compare.
    static const nlohmann::json fixture = [] {
        std::ifstream in(KAVELU_SOURCE_DIR "/tests/fixtures/typography/fonts.json");
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str());
    }();
    return fixture;
}

std::string body_rule(const std::string& tag, const std::string& family)
{
    return "article:lang(" + tag + "){font-family:" + family + "}";
}

TEST(LanguageFonts, EveryLanguageGetsTheSharedFamilies)
{
    const auto& fixture = shared_fixture();
    std::string rules = language_font_rules(language_fonts_table());
    std::string expected;
    // items() visits the keys in sorted order, whatever their order in the file, so the expected
    // text needs no sorting here. The heading rule, where there is one, directly follows the body
    // rule of its tag.
    for (const auto& [tag, family] : fixture["fontFamily"].items()) {
        expected += body_rule(tag, family.get<std::string>());
        if (fixture["headingFontFamily"].contains(tag))
            expected += "article:lang(" + tag + ") :is(h1,h2,h3,h4,h5,h6){font-family:"
                + fixture["headingFontFamily"][tag].get<std::string>() + "}";
    }
    // The fixture's keys are in byte order, as the rules must be.
    EXPECT_EQ(rules, expected);
    // The closing parenthesis is part of the search, so a short tag such as "zh" is not mistaken
    // for the start of "lang(zh-Hans)".
    for (const auto& tag : fixture["noFontRule"])
        EXPECT_EQ(rules.find("lang(" + tag.get<std::string>() + ")"), std::string::npos);
    EXPECT_EQ(std::string(FallbackStack).size(), 75u);
}

TEST(LanguageFonts, SystemFacesPerPlatformInOrder)
{
    const auto& table = language_fonts_table();
    for (const auto& [tag, faces] : shared_fixture()["systemFaces"].items()) {
        std::vector<std::string> named;
        // A tag the table lacks leaves the list empty, so the fixture can record a language
        // without system faces as an empty array.
        if (auto it = table.find(tag); it != table.end()) {
            named = it->second.macOS;
            named.insert(named.end(), it->second.windows.begin(), it->second.windows.end());
            named.insert(named.end(), it->second.linux_faces.begin(), it->second.linux_faces.end());
        }
        EXPECT_EQ(named, faces.get<std::vector<std::string>>()) << tag;
    }
}

TEST(LanguageFonts, JoinsLists)
{
    // The rows fix three rules. Names are quoted and a repeated one is dropped, as the second
    // "Meiryo" is. The unquoted Apple keywords lead only when own and first are both empty and
    // another list has a name. With nothing in any list the result is empty.
    struct Case {
        std::optional<std::string> own;
        std::vector<std::string> first, second, extra;
        std::string expected;
    } cases[] = {
        { "Pretendard Variable", { "Apple SD Gothic Neo" }, { "Malgun Gothic" }, {}, R"("Pretendard Variable","Apple SD Gothic Neo","Malgun Gothic")" },
        { {}, {}, { "Segoe UI", "Noto Sans" }, {}, R"(-apple-system,BlinkMacSystemFont,"Segoe UI","Noto Sans")" },
        { {}, {}, {}, {}, "" },
        { "Own", {}, {}, {}, R"("Own")" },
        { {}, {}, {}, { "Noto Sans" }, R"(-apple-system,BlinkMacSystemFont,"Noto Sans")" },
        { {}, { "Thonburi" }, { "Meiryo" }, { "Meiryo", "Noto Sans Thai" }, R"("Thonburi","Meiryo","Noto Sans Thai")" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(join_font_lists(c.own, c.first, c.second, c.extra), c.expected);
}

TEST(LanguageFonts, RulesFollowTagBytesAndTextFaces)
{
    // "ru" names no face at all and so gets no rule, while "x-only" gets one from its bundled face
    // alone. A null "text" and an unknown key are accepted. The W that "ms-Arab" lists under both
    // windows and text comes out once.
    auto table = read_language_fonts_table(R"({
        "zh-Hant": {"macOS": ["B"], "windows": []},
        "ru": {"macOS": [], "windows": []},
        "x-only": {"bundled": "Own", "macOS": [], "windows": []},
        "zh-Hans": {"macOS": ["A"], "windows": [], "text": null, "future": 1},
        "ms-Arab": {"macOS": ["M"], "windows": ["W"], "text": {"windows": ["W"]}}
    })");
    ASSERT_TRUE(table);
    std::string f(FallbackStack);
    EXPECT_EQ(language_font_rules(*table),
              R"(article:lang(ms-Arab){font-family:"M","W",)" + f + "}"
              R"(article:lang(x-only){font-family:"Own",)" + f + "}"
              R"(article:lang(zh-Hans){font-family:"A",)" + f + "}"
              R"(article:lang(zh-Hant){font-family:"B",)" + f + "}");
}

TEST(LanguageFonts, RefusesBrokenTables)
{
    // In turn: a language given twice, no macOS list, a string in place of a list, a "text" object
    // without its lists, a key repeated inside an entry, text after the closing brace, and an
    // array at the top.
    for (const char* text : {
             R"({"ar": {"macOS": [], "windows": []}, "ar": {"macOS": [], "windows": []}})",
             R"({"ar": {"windows": []}})",
             R"({"ar": {"macOS": [], "windows": "Segoe UI"}})",
             R"({"ar": {"macOS": [], "windows": [], "text": {}}})",
             R"({"ar": {"macOS": [], "windows": [], "macOS": []}})",
             R"({"ar": {"macOS": [], "windows": []}} x)",
             R"([])",
         })
        EXPECT_FALSE(read_language_fonts_table(text)) << text;
}

TEST(LanguageFonts, OneTableForEveryThread)
{
    // Each thread writes its own element and both are joined before the comparison, so the test
    // itself has no data race.
    const void* seen[2] {};
    std::thread a([&] { seen[0] = &language_fonts_table(); });
    std::thread b([&] { seen[1] = &language_fonts_table(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
}

TEST(SpacingSteps, ChosenStepVariables)
{
    for (const auto& [step, variables] : shared_fixture()["spacing"].items()) {
        std::string expected = ":root{";
        // The order is spelled out because the CSS must declare the variables in it; walking the
        // fixture's object would give them sorted by name, with --prose-cell-leading first.
        for (const char* name : { "--prose-leading", "--prose-gap", "--prose-heading-scale", "--prose-item-gap", "--prose-cell-leading", "--prose-cell-pad" })
            expected += std::string(name) + ":" + variables[name].get<std::string>() + ";";
        EXPECT_EQ(spacing_css(std::stoull(step)), expected + "}") << step;
    }
    EXPECT_EQ(spacing_table().steps.size(), 9u);
    EXPECT_EQ(spacing_table().default_step, 2u);
}

TEST(SpacingSteps, ShortestNumbers)
{
    // The text is the shortest that reads back as the same double: 2 has no decimal point, while
    // 0.1 + 0.2 needs all 17 digits to differ from 0.3.
    std::pair<double, const char*> cases[] = { { 2, "2" }, { 1.25, "1.25" }, { 1.0625, "1.0625" }, { 1.15, "1.15" }, { 0.1 + 0.2, "0.30000000000000004" } };
    for (auto [value, text] : cases)
        EXPECT_EQ(css_number(value), text);
}

TEST(AlertIcons, FiveKindsAndTheirPictures)
{
    const auto& icons = callout_icons();
    std::vector<std::string> kinds;
    // Collected in the container's own order, so the comparison also requires the kinds to come
    // sorted by name.
    for (const auto& [kind, path] : icons)
        kinds.push_back(kind);
    EXPECT_EQ(kinds, (std::vector<std::string> { "caution", "important", "note", "tip", "warning" }));
    EXPECT_FALSE(icons.contains("danger"));

    std::string note;
    append_alert_icon("note", note);
    EXPECT_EQ(note, R"(<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"><path d="M8 1.75a6.25 6.25 0 1 0 0 12.5a6.25 6.25 0 0 0 0-12.5ZM8 7.25v4M8 4.75v.01"></path></svg>)");
    // An unknown kind still yields a picture element, with an empty path, instead of an error or
    // no output.
    std::string unknown;
    append_alert_icon("danger", unknown);
    EXPECT_NE(unknown.find(R"(<path d=""></path>)"), std::string::npos);
}

}
}

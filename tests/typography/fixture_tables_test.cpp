// The shared typography fixture tables, case by case against the engine's passes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conversion/html/typeset.h"
#include "conversion/hyphenation/hyphenation.h"
#include "conversion/languages/autospace.h"
#include "conversion/languages/emphasis_marks.h"
#include "conversion/languages/language_rules.h"
#include "conversion/ruby/ruby.h"
#include "conversion/superscript/superscript.h"
#include "conversion/thai/thai_pass.h"
#include "fixtures.h"
#include "text/thai_breaks.h"

namespace kavelu::conversion {
namespace {

using nlohmann::json;
using typography_tests::fixture_table;

// The table's cases by value: a loop over a member of the returned table would
// outlive the table.
json fixture_cases(const std::string& name) { return fixture_table(name)["cases"]; }

// Positions in the fixtures count code points, not UTF-8 bytes, so each text is decoded before a
// pass sees it. A field that is not a JSON string throws here.
std::u32string chars_of(const json& text) { return to_u32(text.get<std::string>()); }

json edits_json(const std::vector<TextEdit>& edits)
{
    // An explicit array, since a default json value is null and a case expecting no edits compares
    // against [].
    json out = json::array();
    for (const auto& e : edits)
        out.push_back({ { "start", e.start }, { "end", e.end }, { "text", to_utf8(e.text) } });
    return out;
}

TEST(TypographyTables, Autospace)
{
    for (const auto& c : fixture_cases("autospace.json"))
        EXPECT_EQ(edits_json(autospace_text(chars_of(c["text"]), chars_of(c["space"]))), c["edits"]) << c["text"];
}

TEST(TypographyTables, EmphasisMarks)
{
    for (const auto& c : fixture_cases("emphasis-marks.json")) {
        auto text = chars_of(c["text"]);
        std::vector<size_t> marked;
        // Each character is judged on its own, without its neighbours, and the positions that take
        // a mark are compared as one list.
        for (size_t i = 0; i < text.size(); ++i)
            if (emphasis_mark_applies(text[i], c["style"].get<std::string>()))
                marked.push_back(i);
        EXPECT_EQ(json(marked), c["marked"]) << c["style"] << " " << c["text"];
    }
}

TEST(TypographyTables, Hyphenation)
{
    for (const auto& c : fixture_cases("hyphenation.json")) {
        const Hyphenator* set = hyphenation_patterns(c["set"].get<std::string>());
        // An unknown set name gives a null pointer. The assert ends the whole test there, because
        // the next line dereferences it.
        ASSERT_TRUE(set) << c["set"];
        EXPECT_EQ(json(hyphenate_text(chars_of(c["text"]), *set)), c["points"]) << c["set"] << " " << c["text"];
    }
}

TEST(TypographyTables, Superscripts)
{
    auto french = language_rules("fr");
    // Both the French record and its optional superscript rules are dereferenced for each case
    // below, so the test stops here if either is absent.
    ASSERT_TRUE(french && french->superscripts);
    for (const auto& c : fixture_cases("superscripts.json"))
        EXPECT_EQ(edits_json(superscript_text(chars_of(c["text"]), *french->superscripts)), c["edits"]) << c["text"];
}

TEST(TypographyTables, Ruby)
{
    for (const auto& c : fixture_cases("ruby.json")) {
        auto text = chars_of(c["text"]);
        json rubies = json::array();
        for (const auto& r : ruby_text(text)) {
            json readings = json::array();
            for (const auto& reading : r.readings)
                readings.push_back(to_utf8(reading));
            rubies.push_back({ { "from", r.from }, { "to", r.to }, { "base_from", r.base_from }, { "base_to", r.base_to },
                               { "readings", readings } });
        }
        // Positions and readings are compared together, so a right reading over the wrong base
        // still fails. The plain form is worked out from the same untouched text.
        EXPECT_EQ(rubies, c["rubies"]) << c["text"];
        EXPECT_EQ(to_utf8(ruby_plain_text(text)), c["plain"].get<std::string>()) << c["text"];
    }
}

// The replacements made in order, from the end so that earlier places stay put.
std::u32string with_runs(std::u32string text, const std::vector<TextEdit>& runs)
{
    // With "xyz" and the runs 0-1 to "ab" and 2-3 to "c", going backwards gives "xyc" and then
    // "abyc". Going forwards, place 2 would already have moved on to the y and give "abcz". The
    // runs must be sorted and must not overlap.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        text.replace(run->start, run->end - run->start, run->text);
    return text;
}

TEST(TypographyTables, Punctuation)
{
    for (const auto& c : fixture_cases("punctuation.json")) {
        auto lang = c["lang"].get<std::string>();
        auto text = chars_of(c["text"]);
        auto rules = typeset_rules(lang);
        // A language without typeset rules yields no runs, so the fixture must then expect the
        // text unchanged.
        auto runs = rules ? typeset(text, rules->rules, c["inverted"].get<bool>()) : std::vector<TextEdit> {};
        // Rules without quotation marks draw nothing, whoever calls.
        if (auto bare = language_rules(lang); !rules && bare)
            EXPECT_TRUE(typeset(text, *bare, true).empty()) << lang;
        // The end of the run before. A run may start right where the last one ended, but an
        // overlap, a step back or an empty range fails. with_runs depends on this order.
        size_t taken = 0;
        for (const auto& run : runs) {
            EXPECT_TRUE(run.start >= taken && run.start < run.end && run.end <= text.size()) << lang << " " << c["text"];
            taken = run.end;
        }
        EXPECT_EQ(to_utf8(with_runs(text, runs)), c["typographic"].get<std::string>()) << lang << " " << c["text"];
    }
}

TEST(TypographyTables, ThaiBreaks)
{
    for (const auto& c : fixture_cases("thai.json")) {
        auto text = chars_of(c["text"]);
        auto breaks = text::thai_word_breaks(text, c["preceded"].get<bool>());
        EXPECT_EQ(json(breaks), c["breaks"]) << c["text"];
        // thai_closure receives the text alone and cannot be told that something stands before it,
        // so these cases check only the break positions.
        if (c["preceded"].get<bool>())
            continue;
        // The exported text: one zero-width space more per break, each before a word.
        auto edits = thai_closure(text);
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(edits.size(), breaks.size());
        // An edit rewrites the character after the break instead of inserting between two: for a
        // break at 3 its text is the zero-width space followed by text[3].
        for (size_t k = 0; k < edits.size(); ++k)
            EXPECT_EQ(edits[k].text, (std::u32string { 0x200B, text[breaks[k]] }));
    }
}

}
}

/*
 * Checks how language tags resolve to typography rules, against the shared fixture table and
 * against the built-in language table itself. A tag goes through language_rules, and its record is
 * written out as JSON and parsed back so that it can be compared with the fixture key by key. The
 * other tests walk the built-in table's own keys, compare its lists, and look up rules from
 * several threads at once.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conversion/languages/language_rules.h"
#include "conversion/languages/language_table.h"
#include "fixtures.h"

namespace kavelu::conversion {
namespace {

using typography_tests::fixture_table;

// A tag without rules becomes JSON null, so the fixture can ask for that outcome too.
nlohmann::json resolved(const std::string& tag)
{
    auto rules = language_rules(tag);
    return rules ? nlohmann::json::parse(language_json(*rules)) : nlohmann::json(nullptr);
}

TEST(LanguageRules, FixtureTable)
{
    // Kept in a variable because the loop below refers to a member of it.
    auto table = fixture_table("language-rules.json");
    for (const auto& c : table["cases"]) {
        auto tag = c["tag"].get<std::string>();
        auto got = resolved(tag);
        if (c.contains("sameAs")) {
            // An alias case compares the two whole records, so it carries no rules of its own.
            EXPECT_EQ(got, resolved(c["sameAs"].get<std::string>())) << tag;
            continue;
        }
        const auto& want = c["rules"];
        if (want.is_null()) {
            EXPECT_TRUE(got.is_null()) << tag;
            continue;
        }
        ASSERT_TRUE(got.is_object()) << tag;
        // Only the keys named by the fixture are compared, and further keys in the record are
        // ignored. A key absent from the record reads as null.
        for (const auto& [key, value] : want.items())
            EXPECT_EQ(got.value(key, nlohmann::json()), value) << tag << " " << key;
    }
}

TEST(LanguageRules, EveryTagResolvesToAFullRecord)
{
    // Every table key, alone and with each of its scripts and regions, reads as a
    // record: the stop for a broken table is never reached with the built-in one.
    const auto& languages = language_table().languages();
    for (const auto& [key, entry] : languages.items()) {
        ASSERT_TRUE(language_rules(key)) << key;
        for (const char* nested : { "regions", "scripts" }) {
            // entry is const, and operator[] on a const json needs the key to exist.
            if (!entry.contains(nested))
                continue;
            for (const auto& [sub, rules] : entry[nested].items())
                ASSERT_TRUE(language_rules(key + "-" + sub)) << key << "-" << sub;
        }
    }
}

TEST(LanguageRules, TagsListAndMarks)
{
    auto table = fixture_table("language-rules.json");
    EXPECT_EQ(language_scripts(), table["scripts"].get<std::vector<std::string>>());
    const auto& marks = language_table().emphasis_marks;
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks.at("every").size(), 9u);
    EXPECT_EQ(marks.at("dot").front(), "top: 50%");
}

TEST(LanguageRules, FirstUseFromManyThreads)
{
    std::vector<std::thread> threads;
    std::vector<std::string> digits(8);
    // The vector has its full size before any thread starts and each thread writes only its own
    // slot, so the strings need no lock. The expected text is the digits value followed directly
    // by the script at index 11.
    for (size_t i = 0; i < digits.size(); ++i)
        threads.emplace_back([&, i] { digits[i] = language_rules("ar-SA")->digits + language_scripts()[11]; });
    for (auto& t : threads)
        t.join();
    for (const auto& d : digits)
        EXPECT_EQ(d, "arabms-Arab");
}

}
}

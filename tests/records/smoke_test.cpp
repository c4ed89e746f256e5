/*
 * Reads one small input for each of several record types, to show that the headers work together
 * and that the basic paths succeed.
 */
#include <gtest/gtest.h>

#include "config/settings.h"
#include "records/edit_records.h"
#include "records/rendered_records.h"
#include "records/theme_fonts.h"
#include "records/window_snapshot.h"

using namespace kavelu;

TEST(Smoke, Builds)
{
    auto change = records::read_text<records::Change>(R"({"from": 1, "to": 2, "insert": "x"})");
    ASSERT_TRUE(change) << change.error().text();
    auto s = records::read_text<config::Settings>("{}");
    ASSERT_TRUE(s);
    // An empty object has to give exactly the same settings as the function that supplies the
    // defaults.
    EXPECT_EQ(*s, config::default_settings());
    auto w = records::read_text<records::WindowSnapshot>("{}");
    ASSERT_TRUE(w);
    auto h = records::read_value<records::Highlighted>(nlohmann::json::parse(R"({"parts": [["a","b"]]})"));
    ASSERT_TRUE(h);
    auto f = records::read_text<records::ThemeFonts>("[]");
    ASSERT_TRUE(f);
}

// The long-image and static-site options as the publishing requests carry them: both
// forms, the defaults, and the values they refuse.
#include <gtest/gtest.h>

#include "records/publish_records.h"
#include "support.h"

using namespace kavelu::records;
using namespace kavelu::records::testing;

namespace {

// Sets three fields and leaves the rest at the struct's initial values, so a table row spells out
// just what it is about.
LongOptions long_of(LongImageRatio ratio, std::uint32_t width, std::uint8_t scale)
{
    LongOptions options;
    options.ratio = ratio;
    options.width = width;
    options.scale = scale;
    return options;
}

}

TEST(LongOptionsReading, MissingFieldsTakeTheirDefaults)
{
    struct Case {
        const char* text;
        LongOptions read;
    } cases[] = {
        { "{}", LongOptions {} },
        { "[]", LongOptions {} },
        { R"({"ratio": "whole"})", long_of(LongImageRatio::Whole, 1080, 3) },
        { R"(["9:16", 750])", long_of(LongImageRatio::NineBySixteen, 750, 3) },
        { R"({"width": 800})", long_of(LongImageRatio::ThreeByFour, 800, 3) },
        { R"({"scale": 255, "other": [1]})", long_of(LongImageRatio::ThreeByFour, 1080, 255) },
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so each text in the table must be valid
        // JSON; only the options reader is under test.
        auto read = read_long_options(*kavelu::json::parse_value(c.text));
        ASSERT_TRUE(read) << c.text << ": " << read.error().text();
        EXPECT_EQ(*read, c.read) << c.text;
    }
    // All six fields are given here. The list has to follow the declared order, ratio first and
    // page numbers last, while the object below names them in reverse to show that key order does
    // not matter.
    LongOptions full = long_of(LongImageRatio::Cinema, 1242, 2);
    full.breaks = LongImageBreaks::Headings;
    full.watermark = "me";
    full.page_numbers = true;
    EXPECT_EQ(read_value_or_die<LongOptions>(R"(["2.35:1", 1242, 2, "headings", "me", true])"), full);
    EXPECT_EQ(read_value_or_die<LongOptions>(
                  R"({"pageNumbers": true, "watermark": "me", "breaks": "headings", "scale": 2, "width": 1242, "ratio": "2.35:1"})"),
              full);
}

TEST(LongOptionsReading, RefusesWhatIsNoOption)
{
    struct Case {
        const char* text;
        const char* refusal;
    } cases[] = {
        { "null", "invalid type: null, expected struct LongOptions" },
        { "\"3:4\"", "invalid type: string \"3:4\", expected struct LongOptions" },
        { R"(["whole", 1080, 3, "auto", "", false, 1])", "invalid length 7, expected 6 elements in sequence" },
        { R"({"width": 4294967296})", "invalid value: integer `4294967296`, expected u32" },
        { R"({"width": -1})", "invalid value: integer `-1`, expected u32" },
        { R"({"scale": 256})", "invalid value: integer `256`, expected u8" },
        { R"({"ratio": "3/4"})", "unknown variant `3/4`, expected one of `whole`, `3:4`, `9:16`, `1:1`, `2.35:1`" },
        { R"({"ratio": "Whole"})", "unknown variant `Whole`, expected one of `whole`, `3:4`, `9:16`, `1:1`, `2.35:1`" },
        { R"({"pageNumbers": 0})", "invalid type: integer `0`, expected a boolean" },
        { R"({"pageNumbers": "yes"})", "invalid type: string \"yes\", expected a boolean" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_value_outcome<LongOptions>(c.text), c.refusal) << c.text;
}

TEST(SiteOptionsReading, FourKeysAreNeededAndTwoDefaultToFalse)
{
    // The unlisted key "x" is passed over without a failure.
    auto read = read_value_or_die<SiteOptions>(R"({"generator": "hexo", "folder": "/s", "slug": "a", "date": "2024-01-31", "x": 1})");
    EXPECT_EQ(read.generator, SiteGenerator::Hexo);
    EXPECT_EQ(read.folder, "/s");
    EXPECT_FALSE(read.draft);
    EXPECT_FALSE(read.replace);
    // The two fields with defaults come last in the list, so four elements are enough.
    auto listed = read_value_or_die<SiteOptions>(R"(["jekyll", "/s", "a", "2024-01-31"])");
    EXPECT_EQ(listed.slug, "a");
    EXPECT_FALSE(listed.draft);
    // The fifth element is draft and the sixth replace. "d" is accepted as the date, so reading
    // does not check its form.
    EXPECT_TRUE(read_value_or_die<SiteOptions>(R"(["jekyll", "/s", "a", "d", false, true])").replace);
    struct Case {
        const char* text;
        const char* refusal;
    } cases[] = {
        { R"({"generator": "hugo", "folder": "/s", "slug": "a"})", "missing field `date`" },
        { R"({"folder": "/s", "slug": "a"})", "missing field `generator`" },
        { R"(["hugo", "/s", "a"])", "invalid length 3, expected struct SiteOptions with 6 elements" },
        { R"({"generator": "hugo", "folder": 5, "slug": "a", "date": "d"})", "invalid type: integer `5`, expected path string" },
        { "null", "invalid type: null, expected struct SiteOptions" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_value_outcome<SiteOptions>(c.text), c.refusal) << c.text;
}

TEST(PublishOptionsReading, LeftOutOptionsTakeTheirDefaults)
{
    auto read = read_value_or_die<PublishOptions>(R"({"id": "d", "revision": 1, "preset": "p"})");
    PublishOptions expected;
    expected.id = "d";
    expected.revision = 1;
    expected.preset = "p";
    // A missing spacing reads as 2. Setting it here keeps the comparison independent of the value
    // the struct starts with.
    expected.spacing = 2;
    // Fields not set above must come out of the reader equal to those of a freshly built
    // PublishOptions.
    EXPECT_EQ(read, expected);
    // Rules under headings and inverted marks are on unless the page says otherwise.
    EXPECT_TRUE(read.heading_rules);
    EXPECT_TRUE(read.inverted_marks);
    EXPECT_EQ(read.notes, "Notes");
    // An explicit false has to win over the default of true.
    auto off = read_value_or_die<PublishOptions>(R"({"id": "d", "revision": 1, "preset": "p", "headingRules": false})");
    EXPECT_FALSE(off.heading_rules);
}

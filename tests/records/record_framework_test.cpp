/*
 * Exercises the record framework on two small records made for the purpose, plus plain maps, lists
 * and scalars. Each record is described by a RecordTraits specialisation, whose field table drives
 * reading, writing and the refusal texts. The tests send the same JSON through the text reader and
 * the buffered reader and compare outcomes, since the two can word a failure differently. The
 * specialisations must come before the first use of the readers and writers with these types.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/record.h"
#include "support.h"

namespace test_records {

// Shaped like the built-in data records that refuse unlisted keys.
struct Margins {
    std::array<double, 4> margins {};
    // A pair travels as a JSON list of exactly two elements, such as ["a", 1].
    std::pair<std::string, std::uint32_t> heading_space;
    std::string title;
    // Memberwise equality is what lets EXPECT_EQ compare whole records.
    bool operator==(const Margins&) const = default;
};

// A record with a check of its own and a second key for one field.
struct Range {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    bool operator==(const Range&) const = default;
};

}

namespace kavelu::records {

template<> struct RecordTraits<test_records::Margins> {
    static constexpr std::string_view name = "Template";
    // Turns an unlisted key into a failure instead of ignoring it.
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    // The order here is the order of keys in written text and in refusals. The title's default is
    // a function called when the key is missing; the member itself starts empty, so "untitled" can
    // only come from here.
    static constexpr auto fields = std::make_tuple(
        required("margins", &test_records::Margins::margins),
        required("headingSpace", &test_records::Margins::heading_space),
        defaulted("title", &test_records::Margins::title, [] { return std::string("untitled"); }));
};

template<> struct RecordTraits<test_records::Range> {
    static constexpr std::string_view name = "Range";
    // low can be given under either key, but failures call it low whichever key was used.
    static constexpr auto fields = std::make_tuple(
        required("low", &test_records::Range::low).also_as("from"),
        required("high", &test_records::Range::high));
    // Runs once the fields have been read, and a returned text becomes the failure. Equal bounds
    // pass, because only low above high is refused.
    static std::optional<std::string> check(const test_records::Range& range)
    {
        if (range.low > range.high)
            return "invalid value: low above high";
        return std::nullopt;
    }
};

}

using namespace kavelu::records;
using namespace kavelu::records::testing;
using test_records::Margins;
using test_records::Range;

TEST(RecordFramework, RefusedKeysListTheRecordsKeysInDeclaredOrder)
{
    const char* text = R"({"margins": [1, 2, 3, 4], "headingSpace": ["a", 1], "colour": 1})";
    const char* failure = "unknown field `colour`, expected one of `margins`, `headingSpace`, `title`";
    EXPECT_EQ(read_value_outcome<Margins>(text), failure);
    // Column 60 is the closing quote of "colour": the key is refused before its value is read.
    EXPECT_EQ(read_text_outcome<Margins>(text), std::string(failure) + " at line 1 column 60");
    EXPECT_EQ(read_text_or_die<Margins>(R"({"margins": [1, 2, 3, 4.5], "headingSpace": ["a", 1]})").title, "untitled");
}

TEST(RecordFramework, FixedArraysAndTuplesCountTheirElements)
{
    struct Case {
        std::string json;
        std::string in_text;
        std::string in_buffer;
    };
    // A list that is too long shows the difference between the paths. The text reader stops after
    // four elements and meets the 5 at column 26 as trailing characters, while the buffered reader
    // already knows the count and reports length 5. A list that is too short gives the same
    // message on both.
    const Case cases[] = {
        { R"({"margins": [1, 2, 3], "headingSpace": ["a", 1]})", "invalid length 3, expected an array of length 4 at line 1 column 21",
          "invalid length 3, expected an array of length 4" },
        { R"({"margins": [1, 2, 3, 4, 5], "headingSpace": ["a", 1]})", "trailing characters at line 1 column 26",
          "invalid length 5, expected 4 elements in sequence" },
        { R"({"margins": {}, "headingSpace": ["a", 1]})", "invalid type: map, expected an array of length 4 at line 1 column 12",
          "invalid type: map, expected an array of length 4" },
        { R"({"margins": [1, 2, 3, 4], "headingSpace": ["a"]})", "invalid length 1, expected a tuple of size 2 at line 1 column 47",
          "invalid length 1, expected a tuple of size 2" },
        { R"({"margins": [1, 2, 3, 4], "headingSpace": ["a", -1]})", "invalid value: integer `-1`, expected u32 at line 1 column 50",
          "invalid value: integer `-1`, expected u32" },
        { R"({"margins": [1, 2, 3, 4], "headingSpace": ["a", 1, 2]})", "trailing characters at line 1 column 52",
          "invalid length 3, expected 2 elements in sequence" },
        { R"({"margins": [1, 2, 3, 4], "headingSpace": "a"})", "invalid type: string \"a\", expected a tuple of size 2 at line 1 column 45",
          "invalid type: string \"a\", expected a tuple of size 2" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_text_outcome<Margins>(c.json), c.in_text) << c.json;
        EXPECT_EQ(read_value_outcome<Margins>(c.json), c.in_buffer) << c.json;
    }
    Margins margins { { 1, 2, 3, 4 }, { "a", 1 }, "t" };
    // Whole numbers in a double field are written with .0, while the u32 in the pair stays plain.
    EXPECT_EQ(*write_text(margins), R"({"margins":[1.0,2.0,3.0,4.0],"headingSpace":["a",1],"title":"t"})");
    EXPECT_EQ(read_text_or_die<Margins>(*write_text(margins)), margins);
}

TEST(RecordFramework, AlternativeKeysAndChecks)
{
    EXPECT_EQ(read_text_or_die<Range>(R"({"from": 1, "high": 2})"), (Range { 1, 2 }));
    EXPECT_EQ(read_value_or_die<Range>(R"({"from": 1, "high": 2})"), (Range { 1, 2 }));
    // Two keys for one field count as a duplicate, even with equal values; the failure comes at
    // the end of "from", in column 17.
    EXPECT_EQ(read_text_outcome<Range>(R"({"low": 1, "from": 1, "high": 2})"), "duplicate field `low` at line 1 column 17");
    EXPECT_EQ(read_value_outcome<Range>(R"({"low": 1, "from": 1, "high": 2})"), "duplicate field `low`");
    // Column 21 is the closing brace, since the check needs both bounds.
    EXPECT_EQ(read_text_outcome<Range>(R"({"low": 3, "high": 2})"), "invalid value: low above high at line 1 column 21");
    // The list form goes through the same check.
    EXPECT_EQ(read_value_outcome<Range>(R"([3, 2])"), "invalid value: low above high");
    EXPECT_EQ(read_text_outcome<Range>(R"([1])"), "invalid length 1, expected struct Range with 2 elements at line 1 column 3");
}

TEST(RecordFramework, MapsAndListsInText)
{
    using Names = std::map<std::string, std::vector<std::uint8_t>>;
    // A repeated map key replaces the earlier list, so b ends as 2, 3 and not 1, 2, 3.
    auto names = read_text_or_die<Names>(R"({"b": [1], "a": [], "b": [2, 3]})");
    EXPECT_EQ(names, (Names { { "a", {} }, { "b", { 2, 3 } } }));
    EXPECT_EQ(read_text_outcome<Names>(R"({"a": [1, 256]})"), "invalid value: integer `256`, expected u8 at line 1 column 13");
    EXPECT_EQ(read_text_outcome<Names>(R"({"a": [1,]})"), "trailing comma at line 1 column 10");
    EXPECT_EQ(read_text_outcome<Names>(R"({"a": null})"), "invalid type: null, expected a sequence at line 1 column 10");
    // A list in place of a map is noticed before its bracket is consumed, hence column 0. The null
    // above is read first, so its failure stands at its last letter, column 10.
    EXPECT_EQ(read_text_outcome<Names>(R"([])"), "invalid type: sequence, expected a map at line 1 column 0");
    EXPECT_EQ(read_text_outcome<std::vector<std::string>>(R"(["a", 1])"), "invalid type: integer `1`, expected a string at line 1 column 7");
    EXPECT_EQ(read_text_outcome<std::vector<std::string>>(""), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(read_text_outcome<std::optional<bool>>(" null "), "ok");
    EXPECT_EQ(read_text_outcome<bool>("nul"), "EOF while parsing a value at line 1 column 3");
    // A whole number is accepted for a double, but a number inside quotes is not converted.
    EXPECT_EQ(read_text_outcome<double>("-1"), "ok");
    EXPECT_EQ(read_text_outcome<double>("\"1\""), "invalid type: string \"1\", expected f64 at line 1 column 3");
}

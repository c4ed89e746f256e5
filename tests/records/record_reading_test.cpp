/*
 * Checks how JSON becomes records along two routes: straight from text, where a failure ends with
 * its line and column, and from an already parsed value, where it has no position. The helpers in
 * support.h reduce each route to a string, "ok" or the failure text, so one input can be run
 * through both and the answers compared. The exact wording is part of what is checked, because the
 * two routes differ on repeated keys, entry order and surplus elements. Writers and the nesting
 * limit come last.
 */
#include <gtest/gtest.h>

#include "config/settings.h"
#include "records/edit_record_traits.h"
#include "records/edit_records.h"
#include "records/window_snapshot.h"
#include "support.h"

using namespace kavelu::records;
using namespace kavelu::records::testing;
using kavelu::config::Settings;

TEST(RecordReading, ObjectFormSkipsUnlistedKeysAndMatchesKeysExactly)
{
    // The unlisted key holds a nested array and object, so skipping it has to step over a whole
    // value, not just one token.
    Change expected { 1, 2, "x" };
    EXPECT_EQ(read_text_or_die<Change>(R"({"from": 1, "to": 2, "insert": "x", "extra": [1, {"a": null}]})"), expected);
    EXPECT_EQ(read_value_or_die<Change>(R"({"from": 1, "to": 2, "insert": "x", "extra": [1, {"a": null}]})"), expected);
    EXPECT_EQ(read_text_or_die<Change>(R"({"\u0066rom": 1, "to": 2, "insert": "x"})"), expected);
    // `From` differs only in case, so it is skipped as unlisted and `from` stays unset. Column 35
    // is the closing brace, since a key is known to be missing only when the object ends.
    EXPECT_EQ(read_text_outcome<Change>(R"({"From": 1, "to": 2, "insert": "x"})"), "missing field `from` at line 1 column 35");
    EXPECT_EQ(read_value_outcome<Change>(R"({"From": 1, "to": 2, "insert": "x"})"), "missing field `from`");
    // A skipped value is still checked as JSON.
    EXPECT_EQ(read_text_outcome<Change>(R"({"x": [1,], "from": 1, "to": 2, "insert": ""})"), "trailing comma at line 1 column 10");
}

TEST(RecordReading, RepeatedKeysFailOnlyInText)
{
    // Column 18 is the closing quote of the second `from`: the text reader stops at the repeated
    // key, before its value is read.
    EXPECT_EQ(read_text_outcome<Change>(R"({"from": 1, "from": 2, "to": 2, "insert": ""})"), "duplicate field `from` at line 1 column 18");
    // A parsed object keeps one value per key, here the later one, so the record reader sees only
    // `from` = 2 and has nothing to refuse.
    EXPECT_EQ(read_value_or_die<Change>(R"({"from": 1, "from": 2, "to": 2, "insert": ""})"), (Change { 2, 2, "" }));
    // Unlisted keys may repeat.
    EXPECT_EQ(read_text_outcome<Change>(R"({"x": 1, "x": 2, "from": 1, "to": 2, "insert": ""})"), "ok");
}

// Both fields hold a wrong type, so the failure shows which was met first. Text is read as written
// and stops at `to`, whose string ends at column 10. The parsed object is walked in key order,
// where `from` sorts before `to`, so the same input is refused for "y".
TEST(RecordReading, EntriesAreMetInWrittenOrderInTextAndKeyOrderInBuffers)
{
    const char* text = R"({"to": "x", "from": "y", "insert": 5})";
    EXPECT_EQ(read_value_outcome<Change>(text), "invalid type: string \"y\", expected usize");
    EXPECT_EQ(read_text_outcome<Change>(text), "invalid type: string \"x\", expected usize at line 1 column 10");
}

TEST(RecordReading, ArrayFormReadsFieldsInDeclaredOrder)
{
    EXPECT_EQ(read_text_or_die<Change>(R"([1, 2, "x"])"), (Change { 1, 2, "x" }));
    EXPECT_EQ(read_value_or_die<Change>(R"([3, 4, "y"])"), (Change { 3, 4, "y" }));
    struct Case {
        std::string text;
        std::string in_text;
        std::string in_buffer;
    };
    // The routes differ once the third element is read. For four elements the text reader finds
    // more input where the list should close and points at the 4 in column 13, while the buffered
    // reader knows the whole length and names it. Malformed arrays never reach the buffered
    // reader, so their failures carry the "unparsed: " prefix from the helper and the parser's own
    // wording, position included.
    const Case cases[] = {
        { "[1, 2]", "invalid length 2, expected struct Change with 3 elements at line 1 column 6",
          "invalid length 2, expected struct Change with 3 elements" },
        { "[]", "invalid length 0, expected struct Change with 3 elements at line 1 column 2",
          "invalid length 0, expected struct Change with 3 elements" },
        { R"([1, 2, "x", 4])", "trailing characters at line 1 column 13", "invalid length 4, expected 3 elements in sequence" },
        { R"([1, 2, "x",])", "trailing comma at line 1 column 12", "unparsed: trailing comma at line 1 column 12" },
        { R"([1, 2, "x" 4])", "trailing characters at line 1 column 12", "unparsed: expected `,` or `]` at line 1 column 12" },
        { R"([1, 2, "x")", "EOF while parsing a list at line 1 column 10", "unparsed: EOF while parsing a list at line 1 column 10" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_text_outcome<Change>(c.text), c.in_text) << c.text;
        EXPECT_EQ(read_value_outcome<Change>(c.text), c.in_buffer) << c.text;
    }
}

// Query needs its first three elements; the fourth and fifth fall back to false and an empty
// string. Two elements are therefore too few, yet the message still gives the full count of 5.
TEST(RecordReading, DefaultsFillWhenTheArrayEndsEarly)
{
    EXPECT_EQ(read_text_or_die<Query>(R"(["a", false, false])"), (Query { "a", false, false, false, "" }));
    EXPECT_EQ(read_value_or_die<Query>(R"(["a", true, false, true, "de"])"), (Query { "a", true, false, true, "de" }));
    EXPECT_EQ(read_text_outcome<Query>(R"(["a", false])"), "invalid length 2, expected struct Query with 5 elements at line 1 column 12");
    EXPECT_EQ(read_value_outcome<Query>(R"(["a", false])"), "invalid length 2, expected struct Query with 5 elements");
    const char* six = R"(["a", false, false, false, "", 1])";
    EXPECT_EQ(read_value_outcome<Query>(six), "invalid length 6, expected 5 elements in sequence");
    // The wording for surplus elements is chosen by the caller. The reading is the same as on the
    // previous line; only the expectation in the text changes.
    EXPECT_EQ(read_value_outcome<Query>(six, Surplus::FewerInArray), "invalid length 6, expected fewer elements in array");
    // The search entry point has to use the FewerInArray wording, so this ties it to the case
    // above.
    EXPECT_EQ(read_search_query(*kavelu::json::parse_value(six)).error().text(), "invalid length 6, expected fewer elements in array");
}

// With several keys absent, the first in declared order is named, whatever order the input has: an
// empty object reports `from`, and a lone `pattern` reports `regex` although `caseSensitive` is
// missing too.
TEST(RecordReading, MissingKeysAreLookedForInDeclaredOrder)
{
    EXPECT_EQ(read_value_outcome<Change>(R"({"to": 2, "insert": "x"})"), "missing field `from`");
    EXPECT_EQ(read_value_outcome<Change>(R"({"from": 1, "insert": "x"})"), "missing field `to`");
    EXPECT_EQ(read_value_outcome<Change>(R"({"from": 1, "to": 2})"), "missing field `insert`");
    // The position is again the closing brace, now on the second line, so the line count has to
    // advance and the column restart at the newline.
    EXPECT_EQ(read_text_outcome<Change>("{\n}"), "missing field `from` at line 2 column 1");
    EXPECT_EQ(read_value_outcome<Query>(R"({"pattern": "a"})"), "missing field `regex`");
    EXPECT_EQ(read_value_or_die<Query>(R"({"pattern": "a", "regex": false, "caseSensitive": true})"), (Query { "a", false, true, false, "" }));
    EXPECT_EQ(read_value_outcome<TextSegment>(R"({"text": "abc"})"), "missing field `from`");
}

// Two refusals are kept apart. "invalid value" means an integer that is out of range for the
// field, while "invalid type" means something that did not parse as an integer at all, which takes
// in 1.0, 1e2 and -0.
TEST(RecordReading, IntegersAreCheckedAgainstTheirType)
{
    struct Case {
        std::string json;
        std::string failure; // buffered form
    };
    // u64 (autosaveMs), u16 (displayZoom), u8 (measure), usize (from), i64 (at).
    const Case settings_cases[] = {
        { R"({"autosaveMs": -1})", "invalid value: integer `-1`, expected u64" },
        { R"({"autosaveMs": 1.0})", "invalid type: floating point `1.0`, expected u64" },
        { R"({"autosaveMs": "1"})", "invalid type: string \"1\", expected u64" },
        { R"({"autosaveMs": null})", "invalid type: null, expected u64" },
        { R"({"autosaveMs": 18446744073709551615})", "ok" },
        { R"({"autosaveMs": 18446744073709551616})", "invalid type: floating point `18446744073709552000.0`, expected u64" },
        { R"({"autosaveMs": 1e2})", "invalid type: floating point `100.0`, expected u64" },
        { R"({"autosaveMs": -0})", "invalid type: floating point `-0.0`, expected u64" },
        { R"({"displayZoom": 65535})", "ok" },
        { R"({"sidebarWidth": 70000})", "invalid value: integer `70000`, expected u16" },
        { R"({"measure": 255})", "ok" },
        { R"({"measure": 256})", "invalid value: integer `256`, expected u8" },
        { R"({"spacing": -1})", "invalid value: integer `-1`, expected u8" },
        { R"({"displayZoom": true})", "invalid type: boolean `true`, expected u16" },
        { R"({"displayZoom": [1]})", "invalid type: sequence, expected u16" },
        { R"({"displayZoom": {}})", "invalid type: map, expected u16" },
    };
    for (const auto& c : settings_cases) {
        EXPECT_EQ(read_value_outcome<Settings>(c.json), c.failure) << c.json;
        std::string text_outcome = read_text_outcome<Settings>(c.json);
        // The text route appends a position, so only the leading part as long as the buffered
        // message is compared. For the "ok" rows that prefix is the whole outcome.
        EXPECT_EQ(text_outcome.substr(0, c.failure.size()), c.failure) << c.json;
    }
    EXPECT_EQ(read_value_outcome<Change>(R"({"from": -1, "to": 2, "insert": "x"})"), "invalid value: integer `-1`, expected usize");
    // 9223372036854775808 is 2^63: it still fits an unsigned 64-bit integer, so it is refused as a
    // value out of range for i64. Its negative on the next line is exactly the lowest i64 and
    // passes.
    EXPECT_EQ(read_value_outcome<Span>(R"({"from": 1, "to": 2, "at": 9223372036854775808})"), "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(read_value_or_die<Span>(R"({"from": 1, "to": 2, "at": -9223372036854775808})").at, INT64_MIN);
    EXPECT_EQ(read_value_or_die<Span>(R"([1, 2, -5])").at, -5);
    EXPECT_EQ(read_value_outcome<Span>(R"({"from": 1, "to": 2, "at": 1.5})"), "invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(read_value_outcome<Span>("[1, 2]"), "invalid length 2, expected struct Span with 3 elements");
}

TEST(RecordReading, ValuesOfTheWrongTypeArePlacedWhereTheReaderStopped)
{
    // A scalar is read to be described; an array or object is not entered.
    EXPECT_EQ(read_text_outcome<Change>(R"({"from": "abc", "to": 2, "insert": ""})"), "invalid type: string \"abc\", expected usize at line 1 column 14");
    // Column 9 is the space before the brace, the last character consumed when the map is refused.
    // The string in the previous case was read to its closing quote in column 14.
    EXPECT_EQ(read_text_outcome<Change>(R"({"from": {"a": 1}, "to": 2, "insert": ""})"), "invalid type: map, expected usize at line 1 column 9");
    // The number starts in column 10 and has 21 digits, so column 30 is its last digit.
    EXPECT_EQ(read_text_outcome<Change>(R"({"from": 300000000000000000000, "to": 2, "insert": ""})"),
              "invalid type: floating point `300000000000000000000.0`, expected usize at line 1 column 30");
    // The misspelled literal is a syntax failure and wins over the field's type: column 13 is the
    // brace standing where the last letter of null was due.
    EXPECT_EQ(read_text_outcome<Change>(R"({"from": nul})"), "expected ident at line 1 column 13");
    EXPECT_EQ(read_text_outcome<Change>(R"({"from": 1, "to": 2, "insert": "x"} x)"), "trailing characters at line 1 column 37");
}

TEST(RecordReading, TextsAndNullsFollowTheFieldKind)
{
    EXPECT_EQ(read_value_outcome<Change>(R"({"from": 1, "to": 2, "insert": null})"), "invalid type: null, expected a string");
    // `lang` has a default, but that covers only an absent key. An explicit null is still checked
    // against the field's type and refused.
    EXPECT_EQ(read_value_outcome<Query>(R"({"pattern": "a", "regex": false, "caseSensitive": true, "lang": null})"), "invalid type: null, expected a string");
    EXPECT_EQ(read_value_outcome<Query>(R"({"pattern": "a", "regex": "yes", "caseSensitive": true})"), "invalid type: string \"yes\", expected a boolean");
    // `path` is given as null and `recoveryId` is left out; both end as an empty optional.
    auto tab = read_value_or_die<TabSnapshot>(R"({"key": "k", "path": null, "name": "n", "mode": "split", "location": {}})");
    EXPECT_FALSE(tab.path);
    EXPECT_FALSE(tab.recovery_id);
    EXPECT_EQ(tab.mode, EditorMode::Split);
    EXPECT_EQ(read_value_outcome<TabSnapshot>(R"({"key": "k", "path": 1, "name": "n", "mode": "split", "location": {}})"), "invalid type: integer `1`, expected path string");
    EXPECT_EQ(read_text_outcome<Change>(R"("x")"), "invalid type: string \"x\", expected struct Change at line 1 column 3");
    EXPECT_EQ(read_value_outcome<Change>("5"), "invalid type: integer `5`, expected struct Change");
    EXPECT_EQ(read_value_outcome<std::vector<Change>>(R"({"a": 1})"), "invalid type: map, expected a sequence");
    EXPECT_EQ(read_value_outcome<std::vector<Change>>("[]"), "ok");
    // The two forms may be mixed within one list, and a failure inside an element comes through
    // without its index.
    EXPECT_EQ(read_value_outcome<std::vector<Change>>(R"([[1, 2, ""], {"from": 1}])"), "missing field `to`");
}

TEST(RecordReading, FoundTextsEscapeQuotesBackslashesAndControls)
{
    EXPECT_EQ(read_value_outcome<Change>(R"({"from": "a\"b\\c\n\t\u0001\u007f\u0085é", "to": 1, "insert": ""})"),
              "invalid type: string \"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\\u{85}é\", expected usize");
}

TEST(RecordReading, WritersKeepDeclaredOrder)
{
    EXPECT_EQ(*write_text(Change { 1, 2, "x\"" }), R"({"from":1,"to":2,"insert":"x\""})");
    EXPECT_EQ(*write_text(Span { 1, 2, -3 }), R"({"from":1,"to":2,"at":-3})");
    EXPECT_EQ(*write_text(std::vector<Change> { { 0, 0, "" } }), R"([{"from":0,"to":0,"insert":""}])");
    auto query = Query { "a", true, false, true, "en" };
    // Writes all five fields and reads them back, so a key spelled differently by writer and
    // reader would fail here.
    EXPECT_EQ(read_text_or_die<Query>(*write_text(query)), query);
}

TEST(RecordReading, SkippedValuesCountTowardsTheNestingLimit)
{
    // Builds an object with `depth` nested arrays under a skipped key. The prefix before the first
    // bracket is 10 characters long.
    auto change_with_extra = [](int depth) {
        return R"({"extra": )" + std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']')
            + R"(, "from": 1, "to": 2, "insert": ""})";
    };
    EXPECT_EQ(read_text_outcome<Change>(change_with_extra(126)), "ok");
    // The object is one level and the arrays are 127 more, 128 in all, which is one too many. The
    // last bracket stands at 10 + 127 = column 137. With 126 arrays the total is 127 and the text
    // is read.
    EXPECT_EQ(read_text_outcome<Change>(change_with_extra(127)), "recursion limit exceeded at line 1 column 137");
    EXPECT_EQ(read_text_outcome<std::vector<std::vector<int64_t>>>("[[1]]"), "ok");
    EXPECT_EQ(read_text_outcome<std::vector<Change>>("[" + change_with_extra(125) + "]"), "ok");
    // The outer list takes one level, so one array fewer fits. It also moves the text along by one
    // character: 11 + 126 gives column 137 again.
    EXPECT_EQ(read_text_outcome<std::vector<Change>>("[" + change_with_extra(126) + "]"), "recursion limit exceeded at line 1 column 137");
}

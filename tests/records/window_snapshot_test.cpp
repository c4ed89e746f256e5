/*
 * Follows a stored window session through its whole path: reading the window, its tabs and their
 * editor locations, writing the compact text back, and the checks made on the finished snapshot.
 * Reading deals only with shape and types, so a snapshot can be read without failure and still be
 * refused by validate_window_snapshot. The two stages are therefore tested apart, the second on
 * snapshots built directly in C++.
 */
#include <gtest/gtest.h>

#include "records/window_snapshot.h"
#include "support.h"

using namespace kavelu;
using namespace kavelu::records;
using namespace kavelu::records::testing;

namespace {

// Holds just the four keys a tab cannot do without; `path`, `recoveryId` and `readOnly` are left
// to their defaults.
const char* TabText = R"({"key": "k", "name": "n", "mode": "writing", "location": {}})";

// Reduces validation to "ok" or the `subject` label of the failure's message. The label is what
// tells a bad window position from the other refusals.
std::string subject_of(const WindowSnapshot& snapshot)
{
    auto result = validate_window_snapshot(snapshot);
    return result ? "ok" : result.error().message()->labels().at("subject");
}

}

TEST(WindowSnapshot, EveryWindowKeyHasADefault)
{
    WindowSnapshot empty = read_text_or_die<WindowSnapshot>("{}");
    EXPECT_EQ(empty, WindowSnapshot {});
    EXPECT_EQ(empty.id, "main");
    EXPECT_EQ(empty.width, 1320);
    EXPECT_EQ(empty.height, 860);
    EXPECT_FALSE(empty.x);
    // `x` may be null because it is optional, while `width` further down may not, although it has
    // a default too. The unlisted `zoom` is skipped together with its nested value.
    auto placed = read_text_or_die<WindowSnapshot>(R"({"x": null, "y": 40, "width": 1280.5, "zoom": {"a": [1]}})");
    EXPECT_FALSE(placed.x);
    EXPECT_EQ(placed.y, 40.0);
    EXPECT_EQ(placed.width, 1280.5);
    // Array order is id, workspace, tabs, active, width, height, x, y. Stopping after six leaves
    // both coordinates unset, and a ninth element is one more than the record has.
    auto array = read_value_or_die<WindowSnapshot>(R"(["main", null, [], "", 800, 600])");
    EXPECT_EQ(array.width, 800);
    EXPECT_EQ(array.height, 600);
    EXPECT_FALSE(array.y);
    EXPECT_EQ(read_value_outcome<WindowSnapshot>(R"(["main", null, [], "", 800, 600, 1, 2, 3])"), "invalid length 9, expected 8 elements in sequence");
    EXPECT_EQ(read_value_outcome<WindowSnapshot>(R"({"width": null})"), "invalid type: null, expected f64");
    EXPECT_EQ(read_value_outcome<WindowSnapshot>(R"("main")"), "invalid type: string \"main\", expected struct WindowSnapshot");
    EXPECT_EQ(read_value_outcome<WindowSnapshot>("3"), "invalid type: integer `3`, expected struct WindowSnapshot");
    EXPECT_EQ(read_value_outcome<WindowSnapshot>(R"({"workspace": 3})"), "invalid type: integer `3`, expected path string");
}

TEST(WindowSnapshot, TabsNeedTheirFourKeys)
{
    EXPECT_EQ(read_value_outcome<TabSnapshot>(TabText), "ok");
    EXPECT_EQ(read_value_outcome<TabSnapshot>(R"({"key": "k", "mode": "writing", "location": {}})"), "missing field `name`");
    EXPECT_EQ(read_value_outcome<TabSnapshot>("{}"), "missing field `key`");
    EXPECT_EQ(read_value_outcome<TabSnapshot>(R"({"key": "k", "name": "n", "mode": "writing"})"), "missing field `location`");
    EXPECT_EQ(read_value_outcome<TabSnapshot>(R"({"key": "k", "name": "n", "mode": "writing", "location": {}, "readOnly": null})"),
              "invalid type: null, expected a boolean");
    // Mode names are matched by case, and the failure lists the accepted spellings.
    EXPECT_EQ(read_value_outcome<TabSnapshot>(R"({"key": "k", "name": "n", "mode": "Writing", "location": {}})"),
              "unknown variant `Writing`, expected one of `writing`, `split`, `source`");
    // In the array form `path` and `recoveryId` hold their places as null. `location` is the sixth
    // element, so five are too few and six are enough, with `readOnly` falling back to false.
    EXPECT_EQ(read_value_outcome<TabSnapshot>(R"(["k", null, null, "n", "split"])"), "invalid length 5, expected struct TabSnapshot with 7 elements");
    EXPECT_FALSE(read_value_or_die<TabSnapshot>(R"(["k", null, null, "n", "split", {}])").read_only);
    EXPECT_EQ(read_value_outcome<TabSnapshot>(R"(["k", null, null, "n", "split", {}, true, 1])"), "invalid length 8, expected 7 elements in sequence");
    EXPECT_EQ(read_value_outcome<WindowSnapshot>(R"({"tabs": {}})"), "invalid type: map, expected a sequence");
    EXPECT_EQ(read_value_outcome<WindowSnapshot>(R"({"tabs": null})"), "invalid type: null, expected a sequence");
    EXPECT_EQ(read_value_outcome<WindowSnapshot>(R"({"tabs": ["k"]})"), "invalid type: string \"k\", expected struct TabSnapshot");
}

TEST(WindowSnapshot, LocationsReadUnsignedPositionsAndAnyScroll)
{
    EXPECT_EQ(read_value_or_die<EditorLocation>("{}"), EditorLocation {});
    EXPECT_EQ(read_value_outcome<EditorLocation>(R"({"offset": -1})"), "invalid value: integer `-1`, expected usize");
    // A whole number written with a fraction counts as floating point, so 2.0 is no more accepted
    // as a position than 1.5.
    EXPECT_EQ(read_value_outcome<EditorLocation>(R"({"offset": 2.0})"), "invalid type: floating point `2.0`, expected usize");
    EXPECT_EQ(read_value_outcome<EditorLocation>(R"({"sourceAnchor": 1.5})"), "invalid type: floating point `1.5`, expected usize");
    // Scroll values are floating point and may be negative; no range is applied while reading.
    EXPECT_EQ(read_value_or_die<EditorLocation>(R"({"sourceScroll": -12.5})").source_scroll, -12.5);
    // `offset` is the last of the seven elements, after the four positions and the two scrolls.
    EXPECT_EQ(read_value_or_die<EditorLocation>(R"([1, 2, 3, 4, 5, 6, 7])").offset, 7u);
    EXPECT_EQ(read_value_outcome<EditorLocation>(R"([1, 2, 3, 4, 5, 6, 7, 8])"), "invalid length 8, expected 7 elements in sequence");
}

TEST(WindowSnapshot, StoredTextRepeatsFailWithPosition)
{
    // Stored text goes through the text reader, so a repeated key fails at the closing quote of
    // its second use, column 16. The same object parsed first keeps the later value, "b".
    auto repeated = parse_window_snapshot(R"({"id": "a", "id": "b"})");
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(repeated.error().text(), "duplicate field `id` at line 1 column 16");
    EXPECT_EQ(read_value_or_die<WindowSnapshot>(R"({"id": "a", "id": "b"})").id, "b");
    std::string tab_twice = R"({"tabs": [{"key": "k", "name": "n", "mode": "writing", "location": {}, "location": {}}]})";
    // The prefix of 26 characters is exactly the message without its position, so the test does
    // not depend on where the second key stands.
    EXPECT_EQ(parse_window_snapshot(tab_twice).error().text().substr(0, 26), "duplicate field `location`");
    EXPECT_EQ(parse_window_snapshot("{} x").error().text(), "trailing characters at line 1 column 4");
}

TEST(WindowSnapshot, WrittenFormIsCompactWithNullsAndReadOnlyOnlyWhenTrue)
{
    WindowSnapshot snapshot;
    snapshot.tabs.push_back(read_value_or_die<TabSnapshot>(TabText));
    // The second tab differs from the first in each way that shows in the output: it has a path, a
    // scroll with a fraction and `readOnly` set.
    snapshot.tabs.push_back(read_value_or_die<TabSnapshot>(R"({"key": "r", "path": "/a b/c.md", "name": "c", "mode": "split", "location": {"sourceScroll": 12.75}, "readOnly": true})"));
    snapshot.active = "r";
    auto text = write_window_snapshot(snapshot);
    ASSERT_TRUE(text);
    // Absent optionals are written as null, so those keys are present in any case, but `readOnly`
    // appears only for the second tab. Floating point fields keep a decimal part even when whole,
    // as in 1320.0, while positions are written as plain integers.
    EXPECT_EQ(*text,
              R"({"id":"main","workspace":null,"tabs":[{"key":"k","path":null,"recoveryId":null,"name":"n","mode":"writing","location":{"sourceAnchor":0,"sourceHead":0,"writingAnchor":0,"writingHead":0,"sourceScroll":0.0,"writingScroll":0.0,"offset":0}},)"
              R"({"key":"r","path":"/a b/c.md","recoveryId":null,"name":"c","mode":"split","location":{"sourceAnchor":0,"sourceHead":0,"writingAnchor":0,"writingHead":0,"sourceScroll":12.75,"writingScroll":0.0,"offset":0},"readOnly":true}],)"
              R"("active":"r","width":1320.0,"height":860.0,"x":null,"y":null})");
    // Reading the text back gives an equal snapshot, so leaving out a false `readOnly` loses
    // nothing.
    EXPECT_EQ(*parse_window_snapshot(*text), snapshot);
    // A path may hold bytes that are not UTF-8, which JSON text cannot carry. The writer has to
    // return a failure here instead of text with a changed path.
    snapshot.workspace = std::filesystem::path("/bad\xff");
    auto refused = write_window_snapshot(snapshot);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Invalid);
}

TEST(WindowSnapshot, ChecksBeforeStoringAndRestoring)
{
    WindowSnapshot base;
    EXPECT_EQ(subject_of(base), "ok");
    struct Case {
        // Each row's lambda captures nothing, so it converts to a plain function pointer, and each
        // one starts from a fresh default snapshot.
        void (*change)(WindowSnapshot&);
        const char* subject;
    };
    // Limits are tested on both sides and are inclusive: width 420 and height 20000 pass, 419.5
    // and 20000.5 do not. The rows with 1000 and 1001 tabs number their keys, because repeated
    // keys are refused on their own account. Key length is counted in bytes: 43 characters of
    // three bytes each make 129, over the 128 that pass. An `active` that matches no tab is
    // accepted.
    const Case cases[] = {
        { [](WindowSnapshot& s) { s.x = std::numeric_limits<double>::infinity(); }, "backend.window" },
        { [](WindowSnapshot& s) { s.y = std::nan(""); }, "backend.window" },
        { [](WindowSnapshot& s) { s.width = 420; s.height = 320; }, "ok" },
        { [](WindowSnapshot& s) { s.width = 419.5; }, "ui.restoreSession" },
        { [](WindowSnapshot& s) { s.height = 20000; }, "ok" },
        { [](WindowSnapshot& s) { s.height = 20000.5; }, "ui.restoreSession" },
        { [](WindowSnapshot& s) { s.width = std::nan(""); }, "ui.restoreSession" },
        { [](WindowSnapshot& s) { s.tabs.resize(1000); for (std::size_t i = 0; i < 1000; ++i) s.tabs[i].key = std::to_string(i); }, "ok" },
        { [](WindowSnapshot& s) { s.tabs.resize(1001); for (std::size_t i = 0; i < 1001; ++i) s.tabs[i].key = std::to_string(i); }, "ui.restoreSession" },
        { [](WindowSnapshot& s) { s.tabs.resize(2); s.tabs[0].key = s.tabs[1].key = "k"; }, "ui.restoreSession" },
        { [](WindowSnapshot& s) { s.tabs.resize(1); s.tabs[0].key = std::string(128, 'k'); s.tabs[0].name = std::string(4096, 'n'); }, "ok" },
        { [](WindowSnapshot& s) { s.tabs.resize(1); for (int i = 0; i < 43; ++i) s.tabs[0].key += "\xE4\xB8\xAD"; }, "ui.restoreSession" },
        { [](WindowSnapshot& s) { s.tabs.resize(1); s.tabs[0].name = std::string(4097, 'n'); }, "ui.restoreSession" },
        { [](WindowSnapshot& s) { s.tabs.resize(1); s.tabs[0].location.writing_scroll = std::nan(""); }, "ui.restoreSession" },
        { [](WindowSnapshot& s) { s.active = "nothing"; }, "ok" },
    };
    for (const auto& c : cases) {
        WindowSnapshot s;
        c.change(s);
        EXPECT_EQ(subject_of(s), c.subject);
    }
}

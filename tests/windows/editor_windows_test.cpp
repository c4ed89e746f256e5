// New, closed and restored editor windows against a window host that keeps its
// windows in memory, over a real engine and database.
#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../documents/support/session.h"
#include "base/error_json.h"
#include "database/settings_rows.h"
#include "platform/windows.h"
#include "windows/editor_windows.h"
#include "windows/window_restore.h"

namespace kavelu::testing {

namespace {

// The windows that exist, with the placement each was made with, and every call.
class MemoryWindows final : public platform::WindowHost {
public:
    // "main" exists from the start, so it counts in every expectation about the number of windows.
    MemoryWindows() { windows["main"] = {}; }

    void bring_forward(const std::string&) override { }
    void present(const std::string&) override { }
    void send_event(const std::string&, const std::string&, const nlohmann::json&) override { }
    void broadcast_event(const std::string&, const nlohmann::json&) override { }
    void send_channel(const std::string&, std::uint64_t, const nlohmann::json&) override { }
    // The map keeps labels sorted, so the result can be compared with a fixed list.
    std::vector<std::string> labels() const override
    {
        std::vector<std::string> result;
        for (const auto& [label, placement] : windows)
            result.push_back(label);
        return result;
    }
    // Fails on request or when the label is taken, and then leaves the windows as they were. A
    // creation is not written to calls; tests find it in windows.
    Result<void> create_editor_window(const std::string& label, const platform::WindowPlacement& placement) override
    {
        if (refuse_creation || windows.contains(label))
            return fail(Error::io("cannot build the window"));
        windows[label] = placement;
        return {};
    }
    // The call is recorded before the lookup, so a destroy that fails still shows up. Destroying
    // the same label twice gives an Io error the second time.
    Result<void> destroy_window(const std::string& label) override
    {
        calls.push_back("destroy " + label);
        if (!windows.erase(label))
            return fail(Error::io("no such window"));
        return {};
    }
    // The sizes are cut to whole numbers, so 900.0 by 700.0 reads "900x700".
    Result<void> resize_window(const std::string& label, double width, double height) override
    {
        calls.push_back("resize " + label + " " + std::to_string(int(width)) + "x" + std::to_string(int(height)));
        return {};
    }
    Result<void> move_window(const std::string& label, double x, double y) override
    {
        calls.push_back("move " + label + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        return {};
    }
    Result<void> centre_window(const std::string& label) override
    {
        calls.push_back("centre " + label);
        return {};
    }
    std::vector<platform::Monitor> monitors() const override { return screens; }

    std::map<std::string, platform::WindowPlacement> windows;
    std::vector<std::string> calls;
    // One unscaled screen at the origin: a saved x of 40 falls on it, an x of 5000 does not.
    std::vector<platform::Monitor> screens { { 0, 0, 1920, 1080, 1 } };
    bool refuse_creation { false };
};

nlohmann::json tab(const std::string& key)
{
    return { { "key", key }, { "name", key }, { "mode", "writing" }, { "location", nlohmann::json::object() } };
}

// The default width of 800 is what the edge positions in the position test are worked out from.
records::WindowSnapshot snapshot_at(std::optional<double> x, std::optional<double> y, double width = 800)
{
    records::WindowSnapshot snapshot;
    snapshot.width = width;
    snapshot.x = x;
    snapshot.y = y;
    return snapshot;
}

}

class EditorWindows : public DocumentSession {
protected:
    void SetUp() override
    {
        DocumentSession::SetUp();
        set_restore(true);
    }

    // Writes directly to the engine's database, beginning from the defaults, so any other setting
    // goes back to its default too.
    void set_restore(bool on)
    {
        auto settings = config::default_settings();
        settings.restore_session = on;
        ASSERT_TRUE(database::store_settings(*engine->database, settings));
    }

    // The asking window's label decides whose session is stored. A failed assertion here leaves
    // only this helper, and the test goes on.
    void save(const std::string& label, nlohmann::json snapshot)
    {
        ASSERT_EQ(ask({ { "type", "saveWindow" }, { "snapshot", std::move(snapshot) } }, label), nullptr);
    }

    // A null reply means that no session is kept for the label.
    bool stored(const std::string& label) { return !ask({ { "type", "windowSession" } }, label).is_null(); }

    MemoryWindows host;
};

TEST_F(EditorWindows, NewWindowsGetDistinctUuidLabels)
{
    auto first = windows::new_window(host);
    auto second = windows::new_window(host);
    ASSERT_TRUE(first && second);
    // The form of a random (version 4) UUID: the third group begins with 4, the fourth with 8, 9,
    // a or b.
    const std::regex form("window-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first->get<std::string>(), form)) << *first;
    EXPECT_NE(*first, *second);
    // The two new windows and "main".
    EXPECT_EQ(host.windows.size(), 3u);
    // A new window neither asks to be centred nor carries a position.
    EXPECT_FALSE(host.windows[first->get<std::string>()].centred);
    EXPECT_FALSE(host.windows[first->get<std::string>()].x);

    // The host's own error has to reach the caller with its kind unchanged.
    host.refuse_creation = true;
    auto refused = windows::new_window(host);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
}

TEST_F(EditorWindows, OnlyAWindowClosedBesideOthersForgetsItsSession)
{
    std::string other = "window-11111111-1111-4111-8111-111111111111";
    host.windows[other] = {};
    // Stands for a window that is not an editor, to show that it is not counted as one.
    host.windows["shot-0"] = {};
    save("main", { { "tabs", { tab("a") } } });
    save(other, { { "tabs", { tab("b") } } });

    // Quitting keeps every session, even with windows left.
    ASSERT_TRUE(windows::close_window(host, *engine, other, true));
    EXPECT_TRUE(stored(other));
    // The close above destroyed the window, so it is put back for the second case.
    host.windows[other] = {};

    ASSERT_TRUE(windows::close_window(host, *engine, other, false));
    EXPECT_FALSE(stored(other));
    EXPECT_TRUE(host.windows.contains("shot-0"));

    // The overlay is no editor window: "main" is the last one, and its session stays.
    ASSERT_TRUE(windows::close_window(host, *engine, "main", false));
    EXPECT_TRUE(stored("main"));
    // "shot-0" was still there a moment ago: closing the last editor window takes the overlay
    // along.
    EXPECT_TRUE(host.windows.empty());
}

TEST_F(EditorWindows, ClosingReleasesTheWindowsDocumentsAndAFailedDestroyIsReported)
{
    std::string other = "window-22222222-2222-4222-8222-222222222222";
    host.windows[other] = {};
    auto opened = ask({ { "type", "open" }, { "path", write_file("a.md", "a") } }, other);
    ASSERT_TRUE(opened.contains("id"));
    ASSERT_TRUE(windows::close_window(host, *engine, other, false));
    // The document was held by the closed window alone, so its id no longer answers.
    EXPECT_EQ(ask({ { "type", "chunk" }, { "id", opened["id"] }, { "from", 0 }, { "length", 1 } })["error"]["message"]["key"],
              "backend.closed");

    // The window is already gone from the host, so destroying it fails and the error is passed on.
    auto gone = windows::close_window(host, *engine, other, false);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), ErrorKind::Io);
}

TEST(RestoredWindowPosition, ASavedPlaceIsUsedOnlyWhereTheWindowIsSeen)
{
    struct Case {
        std::optional<double> x;
        std::optional<double> y;
        bool used;
    };
    // More than 80 units of the 800 wide window must show: at x -719 its right edge is at 81, at
    // -720 only at 80. On the right, 1839 leaves 81 of 1920 and 1840 leaves 80. The top may not
    // lie above the screen, and must be more than 80 from the bottom: 1080 - 999 is 81, 1080 -
    // 1000 is 80. A place with one coordinate missing is not used.
    std::vector<Case> cases {
        { -719, 0, true }, { -720, 0, false }, { 1839, 0, true }, { 1840, 0, false },
        { 0, 0, true }, { 0, -1, false }, { 0, 999, true }, { 0, 1000, false },
        { 10, std::nullopt, false }, { std::nullopt, 10, false },
    };
    // 2880 by 1620 at scale 1.5 is again 1920 by 1080, so the same cases must come out the same.
    for (auto monitor : { platform::Monitor { 0, 0, 1920, 1080, 1 }, platform::Monitor { 0, 0, 2880, 1620, 1.5 } }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(monitor.scale) + " " + std::to_string(c.x.value_or(-1e9)) + "," + std::to_string(c.y.value_or(-1e9)));
            auto position = windows::restored_window_position({ monitor }, snapshot_at(c.x, c.y));
            EXPECT_EQ(position.has_value(), c.used);
        }
    }
    // Without a monitor no place can be seen, not even the origin.
    EXPECT_FALSE(windows::restored_window_position({}, snapshot_at(0, 0)));
    // A second monitor to the right takes a window the first one no longer shows.
    std::vector<platform::Monitor> two { { 0, 0, 1920, 1080, 1 }, { 1920, 0, 1280, 1024, 1 } };
    // The second screen spans 1920 to 3200, so 700 of the 800 units show, and 124 remain below the
    // top edge.
    EXPECT_TRUE(windows::restored_window_position(two, snapshot_at(2500, 900)));
}

TEST_F(EditorWindows, RestoreBuildsTheSavedWindowsBesideMain)
{
    std::string other = "window-33333333-3333-4333-8333-333333333333";
    // A size and place without tabs is still a saved session, which is enough to keep "main".
    save("main", { { "width", 900 }, { "height", 700 }, { "x", 40 }, { "y", 30 } });
    save(other, { { "tabs", { tab("a"), tab("b") } }, { "width", 1000 }, { "height", 600 }, { "x", 5000 }, { "y", 0 } });
    ASSERT_TRUE(windows::restore_windows(host, *engine));
    // "main" already exists, so it is resized and moved instead of created.
    EXPECT_EQ(host.calls, (std::vector<std::string> { "resize main 900x700", "move main 40,30" }));
    ASSERT_TRUE(host.windows.contains(other));
    EXPECT_EQ(host.windows[other].width, 1000);
    EXPECT_EQ(host.windows[other].height, 600);
    // An x of 5000 is off the screen, so the place is dropped for a centred one while the saved
    // size is kept.
    EXPECT_TRUE(host.windows[other].centred);
    EXPECT_TRUE(host.windows.contains("main"));
}

// The pages of restored windows ask for the recovery journals at once, before any of them
// has saved its tabs again: a journal a restored window's tab names is that window's alone.
TEST_F(EditorWindows, ARestoredWindowHoldsTheJournalsItsTabsNameFromTheStart)
{
    std::string other = "window-66666666-6666-4666-8666-666666666666";
    std::string id = ask({ { "type", "open" }, { "path", write_file("draft.md", "base\n") } })["id"];
    ASSERT_EQ(edit(id, 0, { change(0, 0, "my ") })["revision"], 1);
    nlohmann::json held = tab("a");
    // A tab names its journal by the id of the document that wrote it.
    held["recoveryId"] = id;
    save(other, { { "tabs", { held } } });
    // Starts over on the same stored data, so the journal now belongs to an earlier run.
    start_engine();
    ASSERT_TRUE(windows::restore_windows(host, *engine));
    EXPECT_EQ(ask({ { "type", "recoveries" } }), nlohmann::json::array());
    EXPECT_EQ(ask({ { "type", "recoveries" } }, other).size(), 1u);
}

TEST_F(EditorWindows, RestoredWindowsReplaceMainWhenMainSavedNothing)
{
    std::string other = "window-44444444-4444-4444-8444-444444444444";
    // This place lies on the screen, so it is used as saved.
    save(other, { { "tabs", { tab("a") } }, { "x", 100 }, { "y", 100 } });
    ASSERT_TRUE(windows::restore_windows(host, *engine));
    EXPECT_FALSE(host.windows.contains("main"));
    EXPECT_EQ(host.windows[other].x, 100);
}

TEST_F(EditorWindows, AWindowWithoutTabsIsNotRebuiltAndMainStays)
{
    // An empty snapshot is accepted and stored, but gives nothing to rebuild. As no other window
    // is built, "main" stays although it saved nothing.
    save("window-55555555-5555-4555-8555-555555555555", nlohmann::json::object());
    ASSERT_TRUE(windows::restore_windows(host, *engine));
    EXPECT_EQ(host.labels(), std::vector<std::string> { "main" });
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(EditorWindows, NothingIsRestoredWhenTheWriterTurnedItOff)
{
    // With restoring on, this width would resize "main", so an empty list of calls shows the
    // setting was obeyed.
    save("main", { { "width", 900 } });
    save("window-66666666-6666-4666-8666-666666666666", { { "tabs", { tab("a") } } });
    set_restore(false);
    ASSERT_TRUE(windows::restore_windows(host, *engine));
    EXPECT_EQ(host.labels(), std::vector<std::string> { "main" });
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(EditorWindows, RestoreStopsAtTheFirstSnapshotThatFailsItsChecks)
{
    // The labels sort in this order while the third is stored before the second. That the third is
    // never built shows that sessions are taken by label and not by time of saving.
    std::string first = "window-1aaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
    std::string second = "window-2bbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
    std::string third = "window-3ccccccc-cccc-4ccc-8ccc-cccccccccccc";
    save(first, { { "tabs", { tab("a") } } });
    save(third, { { "tabs", { tab("c") } } });
    // Stored behind the checks' back, as an older program might have left it.
    ASSERT_TRUE(database::save_window_session_text(*engine->database, second,
                                                   R"({"id":")" + second + R"(","tabs":[{"key":"b","name":"b","mode":"source","location":{}}],"width":419})"));
    // The width of 419 is too small, which fails the second session.
    auto restored = windows::restore_windows(host, *engine);
    ASSERT_FALSE(restored);
    EXPECT_EQ(error_to_json(restored.error()),
              nlohmann::json({ { "code", "Localized" },
                               { "message", { { "key", "backend.invalid" }, { "labels", { { "subject", "ui.restoreSession" } } } } } }));
    // Windows built before the failure are kept; nothing is rolled back.
    EXPECT_TRUE(host.windows.contains(first));
    EXPECT_FALSE(host.windows.contains(third));
}

TEST_F(EditorWindows, OnlyEditorLabelsAreRebuilt)
{
    // The row has a tab and would be worth rebuilding, so only its label can rule it out.
    ASSERT_TRUE(database::save_window_session_text(*engine->database, "shot-1",
                                                   R"({"id":"shot-1","tabs":[{"key":"b","name":"b","mode":"source","location":{}}]})"));
    ASSERT_TRUE(windows::restore_windows(host, *engine));
    EXPECT_EQ(host.labels(), std::vector<std::string> { "main" });
}

}

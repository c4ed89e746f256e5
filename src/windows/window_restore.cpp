/*
 * Brings back the editor windows of the last session from the snapshots in the database, and
 * decides whether a saved place still lies on a monitor. Snapshots are handled one by one: "main"
 * is resized and placed where it stands, while other windows are created from their snapshot. The
 * fate of an unsaved "main" is settled last, once it is known whether another window exists.
 */
#include "windows/window_restore.h"

#include <algorithm>

#include "database/settings_rows.h"
#include "platform/shell_config.h"
#include "session/session_state.h"
#include "windows/editor_windows.h"
#include "windows/requests.h"

namespace kavelu::windows {

namespace {

// Monitor bounds are divided by the scale because the saved place is in logical pixels. A
// 3840x2160 monitor at scale 2 from (0, 0) spans 1920x1080, so a window 800 wide passes with x
// between -720 and 1840 and y from 0 to just under 1000.
bool shows_window(const platform::Monitor& monitor, double x, double y, double width)
{
    double scale = monitor.scale > 0 ? monitor.scale : 1;
    double left = monitor.x / scale;
    double top = monitor.y / scale;
    double right = left + monitor.width / scale;
    double bottom = top + monitor.height / scale;
    return x + width > left + VisibilityMargin && x < right - VisibilityMargin && y >= top && y < bottom - VisibilityMargin;
}

// Failures of these window calls are not worth stopping the restore for: "main" then
// simply keeps its default size or place.
void place_main_window(platform::WindowHost& windows, const records::WindowSnapshot& snapshot)
{
    std::string main(session::MainWindowLabel);
    auto labels = windows.labels();
    if (std::ranges::find(labels, main) == labels.end())
        return;
    (void)windows.resize_window(main, snapshot.width, snapshot.height);
    if (auto position = restored_window_position(windows.monitors(), snapshot))
        (void)windows.move_window(main, position->x, position->y);
    else
        (void)windows.centre_window(main);
}

}

std::optional<WindowPosition> restored_window_position(const std::vector<platform::Monitor>& monitors,
                                                       const records::WindowSnapshot& snapshot)
{
    if (!snapshot.x || !snapshot.y)
        return std::nullopt;
    for (const auto& monitor : monitors) {
        if (shows_window(monitor, *snapshot.x, *snapshot.y, snapshot.width))
            return WindowPosition { *snapshot.x, *snapshot.y };
    }
    return std::nullopt;
}

Result<void> restore_windows(platform::WindowHost& windows, Engine& engine)
{
    auto& database = *TRY(engine_database(engine));
    auto settings = TRY(database::load_settings(database));
    if (!settings.restore_session)
        return {};
    auto snapshots = TRY(database::load_window_sessions(database));
    bool main_saved = std::ranges::any_of(snapshots, [](const auto& snapshot) { return snapshot.id == session::MainWindowLabel; });
    for (const auto& snapshot : snapshots) {
        // Checked inside the loop, so a bad snapshot ends the restore before the step that may
        // remove "main".
        TRY(records::validate_window_snapshot(snapshot));
        // A window rebuilt holds the journals its tabs name before its page has said so.
        if (snapshot.id == session::MainWindowLabel) {
            place_main_window(windows, snapshot);
            note_tab_recoveries(engine, snapshot);
        }
        // Only labels the shell grants an editor window's functions to are rebuilt.
        else if (!snapshot.tabs.empty() && platform::is_editor_window_label(snapshot.id)) {
            // Created first, so a window that could not be made holds no journals.
            TRY(create_editor_window(windows, snapshot.id, &snapshot));
            note_tab_recoveries(engine, snapshot);
        }
    }
    // The count keeps the program from losing its last window: with "main" alone it is 1 and
    // "main" stays.
    if (!main_saved && windows.labels().size() > 1)
        (void)windows.destroy_window(std::string(session::MainWindowLabel));
    return {};
}

}

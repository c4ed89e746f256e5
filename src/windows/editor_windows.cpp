/*
 * Opens and closes editor windows and tells them from the helper windows by their labels. Closing
 * runs in a fixed order: count the windows, forget the session if others remain, let the engine
 * release what the window held, then destroy it. The count taken at the start also decides whether
 * the helper windows go at the end.
 */
#include "windows/editor_windows.h"

#include <algorithm>
#include <cstdio>

#include "base/payload.h"
#include "database/settings_rows.h"
#include "filesystem/unique_ids.h"
#include "screenshots/service.h"
#include "windows/requests.h"
#include "windows/window_restore.h"

namespace kavelu::windows {

namespace {

constexpr std::string_view OverlayPrefix = "shot-";
constexpr std::string_view CapturePrefix = "kavelu-capture-";

std::size_t count_editor_windows(const platform::WindowHost& windows)
{
    auto labels = windows.labels();
    return static_cast<std::size_t>(std::ranges::count_if(labels, [](const std::string& label) { return is_editor_window(label); }));
}

// Overlays and capture views go with the last editor window, so that nothing the
// writer cannot see keeps the program running.
void destroy_overlays(platform::WindowHost& windows)
{
    // Results are ignored so that one window that cannot be destroyed does not keep the rest
    // alive.
    for (const auto& label : windows.labels()) {
        if (!is_editor_window(label))
            (void)windows.destroy_window(label);
    }
}

}

bool is_editor_window(std::string_view label)
{
    // Works by exclusion: a label with neither prefix counts as an editor window. A new kind of
    // helper window needs its prefix here, or it would be counted as an editor and keep the
    // overlays from being cleared.
    return !label.starts_with(OverlayPrefix) && !label.starts_with(CapturePrefix);
}

Result<void> create_editor_window(platform::WindowHost& windows, const std::string& label,
                                  const records::WindowSnapshot* snapshot)
{
    platform::WindowPlacement placement;
    // Without a snapshot the placement keeps its defaults.
    if (snapshot) {
        TRY(records::validate_window_snapshot(*snapshot));
        placement.width = snapshot->width;
        placement.height = snapshot->height;
        // The saved position may lie on a monitor that has since been unplugged; centring keeps
        // the window within reach.
        if (auto position = restored_window_position(windows.monitors(), *snapshot)) {
            placement.x = position->x;
            placement.y = position->y;
        } else {
            placement.centred = true;
        }
    }
    return windows.create_editor_window(label, placement);
}

Result<nlohmann::json> new_window(platform::WindowHost& windows)
{
    std::string label = std::string(NewWindowPrefix) + filesystem::new_document_id();
    TRY(create_editor_window(windows, label, nullptr));
    return nlohmann::json(label);
}

Result<nlohmann::json> close_window(platform::WindowHost& windows, Engine& engine, const std::string& label, bool quitting)
{
    // Taken while the closing window still exists, so it is included: 2 means that one other
    // remains, 1 that this is the last. Three windows closed in turn count 3, 2 and 1, and only
    // the last close clears the overlays.
    std::size_t count = count_editor_windows(windows);
    // When quitting, or for the last window, the session stays stored so that it can be restored.
    if (!quitting && count > 1) {
        // A session that cannot be forgotten (the data folder full) brings the window
        // back at the next start; it never keeps the writer from closing it.
        auto database = TRY(engine_database(engine));
        if (auto forgotten = database::delete_window_session(*database, label); !forgotten)
            std::fprintf(stderr, "Closing window %s: %s\n", label.c_str(), display_error(forgotten.error()).c_str());
    }
    // Comes before the destruction, while the label still belongs to a living window.
    TRY(run_window_closed(RequestPayload {}, engine, label));
    TRY(windows.destroy_window(label));
    if (count < 2) {
        screenshots::cancel_capture(engine);
        destroy_overlays(windows);
    }
    return nlohmann::json(nullptr);
}

}

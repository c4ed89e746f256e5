#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "engine.h"
#include "platform/windows.h"
#include "records/window_snapshot.h"

namespace kavelu::windows {

/// Labels of further editor windows begin so, followed by a lower-case UUID.
inline constexpr std::string_view NewWindowPrefix = "window-";

/// Whether the label names an editor window: any window but screenshot overlays
/// ("shot-…") and off-screen capture views ("kavelu-capture-…").
bool is_editor_window(std::string_view label);

/// Builds an editor window; with a snapshot, only after the snapshot's checks pass,
/// at the snapshot's size and at its position when that is still on a monitor (else
/// centred).
Result<void> create_editor_window(platform::WindowHost& windows, const std::string& label,
                                  const records::WindowSnapshot* snapshot);

/// The `new_window` command: a window labelled "window-" and a fresh UUID, placed by
/// the system; answers the label.
Result<nlohmann::json> new_window(platform::WindowHost& windows);

/// The `close_window` command for the window `label`: a window closed while others
/// remain (and not because the program quits) forgets its saved session; the engine
/// lets go of the window's documents; the window is destroyed without asking its page
/// again; after the last editor window, the screenshot overlays go too. A failure
/// before the window is destroyed leaves it open.
Result<nlohmann::json> close_window(platform::WindowHost& windows, Engine& engine, const std::string& label, bool quitting);

}

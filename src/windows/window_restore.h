#pragma once

#include <optional>
#include <vector>

#include "base/result.h"
#include "engine.h"
#include "platform/windows.h"
#include "records/window_snapshot.h"

namespace kavelu::windows {

/// How far a restored window must reach into a monitor, in logical pixels, for its
/// saved place to be used.
inline constexpr double VisibilityMargin = 80;

struct WindowPosition {
    double x { 0 };
    double y { 0 };
};

/// The snapshot's saved place when the window would still be seen there: its top
/// edge on a monitor and not in the monitor's last 80 pixels, and more than 80
/// pixels of its width inside the monitor. None without a saved place, or when no
/// monitor passes (a monitor unplugged since, a resolution lowered).
std::optional<WindowPosition> restored_window_position(const std::vector<platform::Monitor>& monitors,
                                                       const records::WindowSnapshot& snapshot);

/// Rebuilds the windows saved at the last run, when the writer's settings ask for it:
/// "main" takes its saved size and place, every other saved window with tabs is
/// created, and when no saved session was "main"'s the restored windows replace it.
/// Stops at the first failure; windows made by then stay.
Result<void> restore_windows(platform::WindowHost& windows, Engine& engine);

}

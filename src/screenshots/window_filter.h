#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screenshots/desktop.h"

namespace kavelu::screenshots {

/// The title of every overlay window; the program's own windows so titled are no
/// region a writer can adopt.
inline constexpr std::string_view OverlayTitle = "kavelu-shot";

/// A window as one overlay sees it: its visible part, relative to the monitor's
/// top-left corner, in overlay units.
struct ShotWindow {
    std::string title;
    std::string app;
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
};

/// The windows that show on the monitor, clipped to it, front to back; a window that
/// only touches an edge is not listed.
std::vector<ShotWindow> windows_on_monitor(const Monitor& monitor, const std::vector<CapturableWindow>& windows,
                                           std::uint32_t own_pid);

}

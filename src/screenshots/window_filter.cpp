/*
 * Clips each window's rectangle to one monitor and turns what is left into offsets from that
 * monitor's corner, in its units and in the order given.
 */
#include "screenshots/window_filter.h"

#include <algorithm>

namespace kavelu::screenshots {

std::vector<ShotWindow> windows_on_monitor(const Monitor& monitor, const std::vector<CapturableWindow>& windows,
                                           std::uint32_t own_pid)
{
    std::vector<ShotWindow> shown;
    double right_edge = monitor.x + monitor.width;
    double bottom_edge = monitor.y + monitor.height;
    for (const auto& window : windows) {
        if (window.pid == own_pid && window.title == OverlayTitle)
            continue;
        double left = std::max(window.x, monitor.x);
        double top = std::max(window.y, monitor.y);
        double right = std::min(window.x + window.width, right_edge);
        double bottom = std::min(window.y + window.height, bottom_edge);
        if (!(right > left) || !(bottom > top))
            continue;
        // With a monitor at x 1920 and units 2, a window from 1800 to 2120 is clipped to
        // 1920..2120 and gives x 0 and width 100.
        shown.push_back({ window.title, window.app, (left - monitor.x) / monitor.units, (top - monitor.y) / monitor.units,
                          (right - left) / monitor.units, (bottom - top) / monitor.units });
    }
    return shown;
}

}

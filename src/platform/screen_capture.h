#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace kavelu::platform {

/// One monitor as the display server lists it, in physical pixels.
struct ScreenMonitor {
    std::uint32_t id { 0 };
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool primary { false };
};

/// A picture of part of the screen: RGBA, rows top to bottom, alpha 255.
struct ScreenPicture {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::string rgba;
};

/// A top-level window the window manager lists, front to back; minimised ones, the
/// program's own, the desktop and docks left out.
struct ScreenWindow {
    std::string title;
    std::string app;
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::uint32_t pid { 0 };
};

/// The display's monitors, pictures and windows. Each call opens a connection of its
/// own, so calls may run on several threads at once.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    /// In the server's order; `Io` when there is no display.
    virtual Result<std::vector<ScreenMonitor>> monitors() = 0;
    virtual Result<ScreenPicture> picture(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) = 0;
    /// Empty when no window manager lists its windows.
    virtual std::vector<ScreenWindow> windows() = 0;
    /// The desktop's scale factor (1.0 when it names none).
    virtual double scale() = 0;
};

}

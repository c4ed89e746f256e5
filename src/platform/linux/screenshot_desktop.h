#pragma once

#include <functional>
#include <memory>
#include <string>

#include "screenshots/desktop.h"

namespace kavelu::platform {
class DesktopShell;
}

namespace kavelu::platform {

/// The X11 screenshot desktop over the shell: capture with a worker per monitor and
/// one for the window list, overlays, the clipboard, the save dialog, notices and the
/// hot key. Window work runs on the main loop; workers wait for it on one-shot channels.
/// `log` writes a line to the screenshot log; `on_hot_key` gets each press (main loop).
std::shared_ptr<screenshots::ScreenshotDesktop> create_x11_screenshot_desktop(
    DesktopShell& shell, std::function<void(std::string_view)> log, std::function<void(const std::string&)> on_hot_key,
    std::function<std::optional<std::uint64_t>()> capture_generation);

}

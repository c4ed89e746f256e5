#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_capture.h"

namespace kavelu::platform {

/// Monitors through XRandR (its order and primary), else Xinerama, else the root
/// window; pictures through XShm, else XGetImage; windows through EWMH, without the
/// program's own (by `_NET_WM_PID`), the desktop's and the docks'.
std::unique_ptr<ScreenCapture> create_x11_screen_capture(std::optional<std::string> display_name = std::nullopt);

/// An accelerator ("Control+Alt+S") as an X key code and modifier mask.
struct X11HotKey {
    unsigned keycode { 0 };
    unsigned modifiers { 0 };
};

/// Parses an accelerator on the display (an opaque `Display*`); the failure names the
/// part that is not a key.
Result<X11HotKey> parse_x11_hot_key(void* display, const std::string& accelerator);
/// Grabs the key on the root window with each Num Lock and Caps Lock variant; `Io`
/// when another client holds it.
Result<void> grab_x11_hot_key(void* display, const X11HotKey& key);
void ungrab_x11_hot_key(void* display, const X11HotKey& key);
/// Whether an X event (an opaque `XEvent*`) is a press of the key.
bool is_x11_hot_key_press(const void* event, const X11HotKey& key);

}

#pragma once

#include <functional>
#include <optional>

#include "platform/clipboard.h"

namespace kavelu::platform {

/// Asks GTK for the clipboard's picture and hands it over as RGBA (a picture without
/// alpha gets an opaque one); nothing when the clipboard holds no picture. Runs on
/// the main loop, and so does `done`.
void read_clipboard_picture(std::function<void(std::optional<ClipboardPicture>)> done);

}

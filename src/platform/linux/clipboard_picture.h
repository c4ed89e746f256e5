#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/clipboard.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace kavelu::platform {

/// Asks GTK for the clipboard's picture and hands it over as RGBA (a picture without
/// alpha gets an opaque one); nothing when the clipboard holds no picture. Runs on
/// the main loop, and so does `done`.
void read_clipboard_picture(std::function<void(std::optional<ClipboardPicture>)> done);

/// Decodes the PNG to 8-bit RGBA on a worker thread (one picture at a time, in the
/// order asked), then on the main loop takes the clipboard with it as
/// `write_clipboard_png` does and calls `done` there: `Invalid` with the decoder's
/// message when the bytes do not decode, `Io` when GTK would not take the clipboard.
/// From the main loop.
void offer_clipboard_png(std::string png, std::function<void(Result<void>)> done);

/// Runs on the decoding thread before each decode, for tests; empty for none.
void set_clipboard_decode_hook(std::function<void()> hook);

/// Takes the clipboard with a PNG picture and its decoded pixels: "image/png" hands
/// over these very bytes, and the other picture types GTK can write are made from the
/// pixels when another program asks for one. Main loop only; `Io` when GTK would not
/// take the clipboard.
Result<void> write_clipboard_png(std::string png, GdkPixbuf* pixels);

}

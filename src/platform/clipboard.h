#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace kavelu::platform {

/// A picture as the clipboard gives it: 8-bit RGBA, rows top to bottom, no gap
/// between rows.
struct ClipboardPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgba;
};

/// The system clipboard, on the main loop.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    /// The plain text, or nothing when the clipboard holds none.
    virtual void read_text(std::function<void(std::optional<std::string>)> done) = 0;
    virtual void write_text(const std::string& text) = 0;
    /// The picture on the clipboard, or nothing when it holds none or it cannot be read.
    virtual void read_image(std::function<void(std::optional<ClipboardPicture>)> done) = 0;
    /// HTML with a plain-text alternative; the pasting program picks the flavour.
    virtual void write_html(const std::string& html, const std::string& text) = 0;
    /// Encoded PNG bytes, offered as a picture. They are decoded away from the main
    /// loop, so a large picture stalls no window; `done` then runs on the main loop:
    /// `Invalid` with the decoder's message when they are no PNG that decodes, `Io`
    /// with the clipboard's when the desktop would not take them. Pictures reach the
    /// clipboard in the order they were asked for.
    virtual void write_png(std::string png, std::function<void(Result<void>)> done) = 0;
};

}

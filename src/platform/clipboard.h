#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kavelu::platform {

/// The system clipboard, on the main loop.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    /// The plain text, or nothing when the clipboard holds none.
    virtual void read_text(std::function<void(std::optional<std::string>)> done) = 0;
    virtual void write_text(const std::string& text) = 0;
    /// HTML with a plain-text alternative; the pasting program picks the flavour.
    virtual void write_html(const std::string& html, const std::string& text) = 0;
    /// Encoded PNG bytes, offered as a picture.
    virtual void write_png(const std::string& png) = 0;
};

}

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "publish/dom.h"

namespace kavelu::publish::paste {

/// Draws an element of the article as a picture of its own. Made by a render only
/// when its destination draws tables, code blocks or formulas as pictures; each
/// drawing has the renderer to itself.
class PictureRenderer {
public:
    virtual ~PictureRenderer() = default;
    /// The node that takes the element's place (a picture standing for the drawing,
    /// `block` asking for one on a line of its own), or none when it cannot be drawn.
    /// `text` is what the picture says, for its alternative text.
    virtual std::optional<DomNode> draw(const DomElement& element, std::string_view text, bool block) = 0;
};

/// What one render lends every step of the paste pass.
struct PasteContext {
    /// The custom properties of the page's root, keyed by their name with its "--".
    std::map<std::string, std::string> palette;
    /// The article's language tag.
    std::string language;
    /// The heading of the links block: the request's links label unless blank, else "Links".
    std::string notes_title = "Links";
    /// Null unless the destination draws elements as pictures.
    PictureRenderer* renderer = nullptr;
};

/// The palette's value of `name` ("--ink") when it has the name, even an
/// empty value; else `fallback`.
std::string palette_value(const std::map<std::string, std::string>& palette, std::string_view name,
                          std::string_view fallback);

}

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "html/dom.h"

namespace kavelu::html {

/// Which allow-list a sanitiser applies.
enum class Profile : unsigned char {
    /// Text markup, links, pictures, lists, tables and code of an HTML fragment.
    Html,
    /// The same for a page taken in as a document, whose picture sources may also be
    /// `file:` addresses: the import reads none of them and names each in a warning.
    Import,
    /// A drawing: SVG shapes, text, markers, gradients and styles, with HTML labels
    /// inside `foreignObject`.
    Svg,
    /// A formula as the math renderer draws it: its spans with their classes and the
    /// inline styles that place every part, the MathML a reader's tools read, and the
    /// SVG strokes of roots, stretchy arrows and braces. Only the style properties that
    /// size, place, frame or colour a box stay, with plain values; nothing that can
    /// load or run anything.
    Math,
};

/// Removes in place everything the profile does not allow: elements outside the list
/// (scripts, styles, frames and forms with their content; unknown HTML elements keep
/// their content), comments, event handler attributes, links and sources other than
/// web, mail, relative and fragment addresses (in SVG only fragments and data URLs of
/// PNG, JPEG, GIF or WebP pictures), and styles that load anything. Returns whether
/// anything was removed.
bool sanitize(std::vector<Node>& nodes, Profile profile);

/// An address as a browser reads its scheme: leading blanks and control characters
/// skipped, tabs and line breaks dropped wherever they stand, ASCII letters in lower case.
std::string url_scheme_text(std::string_view url);
/// The scheme of an address read so ("https", "javascript"); empty for a relative
/// address (no ":" before the first "/", "?" or "#").
std::string url_scheme(std::string_view url);

/// Whether a link destination is safe to keep: a relative or fragment address, or an
/// absolute one with the scheme http, https or mailto.
bool is_safe_link(std::string_view url);
/// Whether a picture source is safe to keep: as a link, or a data URL of a PNG, JPEG,
/// GIF or WebP picture.
bool is_safe_image_source(std::string_view url);

/// The HTML text of nodes, as a browser would serialise them.
std::string serialize(const std::vector<Node>& nodes);

/// A drawing checked for a page: the SVG text kept byte for byte when sanitising it
/// removed nothing, else the sanitised drawing written anew; `removed` tells which.
/// Fails with the parser's nesting error; gives an empty text when no `<svg>` element
/// is left.
struct SanitizedSvg {
    std::string svg;
    bool removed = false;
};
Result<SanitizedSvg> sanitize_svg(std::string_view svg);

}

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kavelu::html {

enum class Namespace : unsigned char { Html, Svg, MathMl };

struct Attribute {
    /// HTML names in lower case; SVG names in their proper case ("viewBox"); a
    /// namespaced one with its prefix ("xlink:href").
    std::string name;
    std::string value;
};

/// One node of a parsed HTML fragment: an element with its attributes and children, a
/// text or a comment. A plain value tree; nothing in it points into the source.
struct Node {
    enum class Kind : unsigned char { Element, Text, Comment };
    Kind kind = Kind::Element;
    Namespace ns = Namespace::Html;
    /// Element: its tag name (HTML in lower case, SVG in its proper case).
    std::string name;
    std::vector<Attribute> attributes;
    /// Text and comment: their content, character references decoded.
    std::string text;
    std::vector<Node> children;

    bool is_element(std::string_view tag) const { return kind == Kind::Element && name == tag; }
    const std::string* attribute(std::string_view attribute_name) const;
};

/// The deepest element nesting a parsed fragment may have.
constexpr size_t html_depth_limit = 256;

/// How deep a text's tags may seem to nest before it is refused unparsed: the HTML
/// parser's scope checks walk its stack of open elements for every new one, so a
/// text nested a million deep would take hours, not a failure, to parse.
constexpr size_t html_scan_depth_limit = 4096;

/// The deepest nesting the tags of a text seem to make, read from the tags alone:
/// start tags of elements that have content count one level deeper, end tags one
/// level shallower; void elements, self-closed tags, elements whose end a later tag
/// implies (paragraphs, list items, table parts, headings, links) and the content of
/// scripts, styles, comments and other raw text are not counted. Close to the real
/// depth for any text and never far below it for deep ones.
size_t apparent_tag_depth(std::string_view text);

/// A whole parsed text: the children of its body, and what stood outside the body.
struct Document {
    std::vector<Node> body;
    /// The text had a document type declaration.
    bool doctype = false;
    /// Elements or comments stood in the head or outside the html element.
    bool outside_body = false;
};

/// Parses a text as an HTML document (as a browser would) into the small tree.
/// Deeper nesting than `html_depth_limit`, or an apparent tag depth beyond
/// `html_scan_depth_limit`, fails with "backend.limit", subject "backend.depth".
Result<Document> parse_html(std::string_view text);

}

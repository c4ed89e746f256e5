#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kavelu::publish {

// The element tree every publishing pass works on: texts and elements only (no
// comments, document types, namespaces or parent links), owned plain values that
// passes take by value and hand on.

struct DomNode;

/// One attribute: its local name (no namespace prefix) and its decoded value.
struct DomAttribute {
    std::string name;
    std::string value;
    bool operator==(const DomAttribute&) const = default;
};

struct DomElement {
    /// The local tag name as the parser gives it: lower case for HTML and MathML,
    /// SVG's own case for SVG ("foreignObject").
    std::string name;
    /// In source order for a parsed element; a parsed element never repeats a name.
    std::vector<DomAttribute> attributes;
    std::vector<DomNode> children;
    bool operator==(const DomElement&) const;
};

/// A text (character references decoded; possibly empty or only white space) or an
/// element.
struct DomNode {
    std::variant<std::string, DomElement> value;

    DomNode(std::string text)
        : value(std::move(text))
    {
    }
    DomNode(DomElement element)
        : value(std::move(element))
    {
    }

    bool is_text() const { return value.index() == 0; }
    const std::string* text() const { return std::get_if<std::string>(&value); }
    std::string* text() { return std::get_if<std::string>(&value); }
    const DomElement* element() const { return std::get_if<DomElement>(&value); }
    DomElement* element() { return std::get_if<DomElement>(&value); }
    bool operator==(const DomNode&) const;
};

/// The deepest element nesting `parse_html_fragment` builds. Markup that would nest
/// deeper is kept as text, so every walk below, which follows the tree by recursion,
/// stays far inside any thread's stack.
constexpr std::size_t dom_depth_limit = 512;

/// Reads HTML as the content of a `body` element, as a browser reads a fragment:
/// stray `html`, `head` and `body` tags go with their attributes, `style`, `script`,
/// `title`, `meta` and `link` stay where they stand as elements, malformed markup is
/// repaired. Comments and document types are dropped; texts keep their white space.
/// Never fails.
std::vector<DomNode> parse_html_fragment(std::string_view html);

/// A whole page read as a browser reads it: the `html` element the parser builds
/// (with `head` and `body`), converted as `parse_html_fragment` converts, and whether
/// the page is in quirks mode (no document type, or an old one).
struct ParsedDocument {
    DomElement html;
    bool quirks = false;
};
ParsedDocument parse_html_document(std::string_view html);

/// Appends the HTML of the nodes. Text is written with "&", "<", ">" and the no-break
/// space as references; attribute values, always double-quoted, with "&", '"' and the
/// no-break space as references. The void elements (`area`, `base`, `br`, `col`,
/// `embed`, `hr`, `img`, `input`, `link`, `meta`, `source`, `track`, `wbr`) are
/// written as their start tag alone. The text of `style`, `script` and the other
/// raw-text elements is written as it stands (`raw` asks the same of the top-level
/// texts), except that an end tag of the element inside it is written "<\/", so it
/// cannot close the element early. Inside SVG and MathML, where a parser reads every
/// element alike, no element is void or raw. A `pre`, `textarea` or `listing` whose
/// text begins with a line feed gets one more, which the parser drops again.
void write_nodes_html(const std::vector<DomNode>& nodes, bool raw, std::string& out);

/// `write_nodes_html` into a new text, `raw` off.
std::string nodes_html(const std::vector<DomNode>& nodes);

/// Every text in document order, a line feed for each `br`; nothing is put between
/// blocks, cells or list items.
std::string text_content(const std::vector<DomNode>& nodes);

/// The first element named exactly `name`, depth first in document order (an element
/// before its children, children before the next sibling); null when none.
const DomElement* find_element(const std::vector<DomNode>& nodes, std::string_view name);
DomElement* find_element(std::vector<DomNode>& nodes, std::string_view name);

/// Calls `visit(DomElement&)` on every element in document order, an element before
/// its children. The visitor may change the element in place; its children are
/// walked as they are after the visit (children it adds are visited, children it
/// removes are not). Callbacks here and below keep their state (counters, the losses
/// list of a render) in what they capture.
template<typename Visitor>
void visit_elements(std::vector<DomNode>& nodes, Visitor&& visit)
{
    for (DomNode& node : nodes) {
        if (DomElement* element = node.element()) {
            visit(*element);
            visit_elements(element->children, visit);
        }
    }
}

namespace detail {

template<typename Callback>
std::vector<DomNode> rewrite_bottom_up(std::vector<DomNode>&& nodes, Callback& callback)
{
    std::vector<DomNode> out;
    out.reserve(nodes.size());
    for (DomNode& node : nodes) {
        DomElement* element = node.element();
        if (!element) {
            out.push_back(std::move(node));
            continue;
        }
        element->children = rewrite_bottom_up(std::move(element->children), callback);
        std::vector<DomNode> replacement = callback(std::move(*element));
        out.insert(out.end(), std::make_move_iterator(replacement.begin()), std::make_move_iterator(replacement.end()));
    }
    return out;
}

}

/// Rebuilds the list bottom up: each element's children are rewritten first, then
/// `callback(DomElement&&)` gets the element with its final subtree and returns the
/// nodes that take its place (none to drop it, itself to keep it, its children to
/// unwrap it). Texts pass unchanged and are never shown to the callback; the nodes
/// returned are not walked again.
template<typename Callback>
std::vector<DomNode> rewrite_nodes(std::vector<DomNode> nodes, Callback&& callback)
{
    return detail::rewrite_bottom_up(std::move(nodes), callback);
}

/// What the callback of `rewrite_nodes_with` makes of one element.
struct RewriteStep {
    /// `Keep`: the element as it should stay, whose children are then walked;
    /// `Replace`: the nodes that take its place, not walked further.
    std::variant<DomElement, std::vector<DomNode>> step;

    static RewriteStep keep(DomElement element) { return { std::move(element) }; }
    static RewriteStep replace(std::vector<DomNode> nodes) { return { std::move(nodes) }; }
};

namespace detail {

template<typename Callback>
std::vector<DomNode> rewrite_top_down(std::vector<DomNode>&& nodes, Callback& callback)
{
    std::vector<DomNode> out;
    out.reserve(nodes.size());
    for (DomNode& node : nodes) {
        DomElement* element = node.element();
        if (!element) {
            out.push_back(std::move(node));
            continue;
        }
        RewriteStep step = callback(std::move(*element));
        if (auto* kept = std::get_if<DomElement>(&step.step)) {
            kept->children = rewrite_top_down(std::move(kept->children), callback);
            out.push_back(std::move(*kept));
        } else {
            auto& replacement = std::get<std::vector<DomNode>>(step.step);
            out.insert(out.end(), std::make_move_iterator(replacement.begin()), std::make_move_iterator(replacement.end()));
        }
    }
    return out;
}

}

/// Rebuilds the list top down: `callback(DomElement&&)` sees each element with its
/// children as they stand and answers a `RewriteStep`. Texts pass unchanged.
template<typename Callback>
std::vector<DomNode> rewrite_nodes_with(std::vector<DomNode> nodes, Callback&& callback)
{
    return detail::rewrite_top_down(std::move(nodes), callback);
}

/// One CSS declaration of a `style` attribute: property (lower case, never empty)
/// and value (trimmed, never empty, "!important" included).
struct StyleDeclaration {
    std::string property;
    std::string value;
    bool operator==(const StyleDeclaration&) const = default;
};
using StyleDeclarations = std::vector<StyleDeclaration>;

/// The declarations of a `style` attribute (or of a declaration block) in written
/// order, repeats kept: the text is cut at each ";" outside quotes, parentheses and
/// square brackets, and each piece at its first ":"; pieces without ":" or with an
/// empty property or value are dropped.
StyleDeclarations parse_style_attribute(std::string_view text);

/// "property:value" pairs joined by ";", no blanks, no trailing ";"; empty for none.
std::string style_to_string(const StyleDeclarations& declarations);

}

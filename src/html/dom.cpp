/*
 * Turns HTML text into a tree of plain Node values. The text is first scanned for hopeless
 * nesting, then parsed by gumbo, and the body's children are copied recursively by convert and
 * convert_children, which call each other. Every name and text is copied, so the result outlives
 * the gumbo tree. Whatever stands outside the body is not kept, only flagged.
 */
#include "html/dom.h"

#include <cstring>

#include "html/gumbo_tree.h"
#include "html/markup_depth.h"

namespace kavelu::html {

// The match is exact, case included, and the first one wins. Null means absent, while an empty
// value gives a pointer to an empty string; the pointer lasts only as long as the attribute list
// is unchanged.
const std::string* Node::attribute(std::string_view attribute_name) const
{
    for (const auto& a : attributes)
        if (a.name == attribute_name)
            return &a.value;
    return nullptr;
}

namespace {

Error depth_error()
{
    return Error::localized(LocalizedMessage("backend.limit")
                                .message_with_label("subject", "backend.depth")
                                .message_with_str("limit", std::to_string(html_depth_limit)));
}

// Gumbo stores a namespaced attribute without its prefix, so the prefix is put back: "href" in the
// XLink namespace becomes "xlink:href". A bare "xmlns" must not become "xmlns:xmlns".
std::string attribute_name(const GumboAttribute& a)
{
    switch (a.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return std::string("xlink:") + a.name;
    case GUMBO_ATTR_NAMESPACE_XML: return std::string("xml:") + a.name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return std::strcmp(a.name, "xmlns") == 0 ? std::string("xmlns") : std::string("xmlns:") + a.name;
    default: return a.name;
    }
}

Result<void> convert_children(const GumboVector& children, std::vector<Node>& out, size_t depth);

Result<void> convert(const GumboNode& g, std::vector<Node>& out, size_t depth)
{
    switch (g.type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        // Bounds the recursion as well as the tree, since each element level adds stack frames
        // here and later in the destruction of the nested nodes.
        if (depth >= html_depth_limit)
            return fail(depth_error());
        const GumboElement& e = g.v.element;
        Node node;
        node.ns = e.tag_namespace == GUMBO_NAMESPACE_SVG ? Namespace::Svg
            : e.tag_namespace == GUMBO_NAMESPACE_MATHML  ? Namespace::MathMl
                                                         : Namespace::Html;
        node.name = gumbo_element_name(e);
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            node.attributes.push_back({ attribute_name(*a), a->value });
        }
        TRY(convert_children(e.children, node.children, depth + 1));
        out.push_back(std::move(node));
        return {};
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE: {
        // Neighbouring text, CDATA and whitespace nodes are joined, so two text nodes never stand
        // side by side in the result; a comment between them keeps them apart.
        if (!out.empty() && out.back().kind == Node::Kind::Text) {
            out.back().text += g.v.text.text;
            return {};
        }
        Node node;
        node.kind = Node::Kind::Text;
        node.text = g.v.text.text;
        out.push_back(std::move(node));
        return {};
    }
    case GUMBO_NODE_COMMENT: {
        Node node;
        node.kind = Node::Kind::Comment;
        node.text = g.v.text.text;
        out.push_back(std::move(node));
        return {};
    }
    case GUMBO_NODE_DOCUMENT:
        return {};
    }
    return {};
}

Result<void> convert_children(const GumboVector& children, std::vector<Node>& out, size_t depth)
{
    for (unsigned i = 0; i < children.length; ++i)
        TRY(convert(*static_cast<const GumboNode*>(children.data[i]), out, depth));
    return {};
}

}

Result<Document> parse_html(std::string_view text)
{
    // A text that plainly nests too deep is refused before the parser spends time on it
    // that grows with the square of its depth; the margin keeps the light reading from
    // deciding anything the tree itself would not.
    if (markup_deeper_than(text, 4 * html_depth_limit))
        return fail(depth_error());
    GumboTree tree = GumboTree::document(text);
    const GumboOutput* output = &tree.output();
    Document doc;
    const GumboDocument& d = output->document->v.document;
    doc.doctype = d.has_doctype;
    // The children of the document are the root element and any comments around it, hence anything
    // but the root counts as outside.
    for (unsigned i = 0; i < d.children.length; ++i)
        if (d.children.data[i] != output->root)
            doc.outside_body = true;
    const GumboElement& root = output->root->v.element;
    for (unsigned i = 0; i < root.children.length; ++i) {
        auto* child = static_cast<const GumboNode*>(root.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) {
            // The html element is level 0 and the body level 1, so the body's children start at 2.
            // With a limit of 256, 254 elements may nest inside the body; the next would be level
            // 256 and fail.
            TRY(convert_children(child->v.element.children, doc.body, 2));
        } else if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_HEAD) {
            // Gumbo makes a head even when the text has none, so only a head with children tells
            // of something in the source.
            if (child->v.element.children.length > 0)
                doc.outside_body = true;
        } else if (child->type != GUMBO_NODE_WHITESPACE) {
            doc.outside_body = true;
        }
    }
    return doc;
}

}

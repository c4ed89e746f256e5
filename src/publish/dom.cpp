/*
 * Turns HTML text into a tree of nodes, each an element or a text, and such a tree back into HTML.
 * Reading goes through `readable_markup`, the Gumbo parser and a copying pass that holds nesting
 * to `dom_depth_limit`; the copy owns its strings and outlives the parser's tree. Writing walks
 * the nodes recursively and carries a context, because void elements, raw text and leading
 * newlines have special rules in HTML but not in SVG or MathML. The style functions stand apart:
 * they turn a `style` attribute into a list of declarations and back.
 */
#include "publish/dom.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.h"
#include "html/gumbo_tree.h"
#include "html/markup_depth.h"
#include "publish/dom_helpers.h"

namespace kavelu::publish {

namespace {

// The attributes of a parsed element as (local name, value) pairs in source order. An
// SVG element may carry a name twice under two namespaces ("xlink:href" and "href"):
// the first is kept, since an element written with both would read back with one.
std::vector<DomAttribute> convert_parsed_attributes(const GumboVector& attributes)
{
    std::vector<DomAttribute> out;
    out.reserve(attributes.length);
    for (unsigned i = 0; i < attributes.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
        std::string_view name = a->name;
        bool repeated = std::any_of(out.begin(), out.end(), [&](const DomAttribute& kept) { return kept.name == name; });
        if (!repeated)
            out.push_back({ std::string(name), a->value });
    }
    return out;
}

// Gumbo gives `template` its own node type with the same `v.element` data. Comments match neither
// this test nor `is_text`, so they are left out of the tree.
bool is_element(const GumboNode& node) { return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE; }

bool is_text(const GumboNode& node)
{
    return node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE || node.type == GUMBO_NODE_CDATA;
}

// The texts of a subtree, in document order, without recursion: what stands of an
// element nested beyond the limit.
std::string subtree_text(const GumboNode& top)
{
    std::string text;
    std::vector<std::pair<const GumboVector*, unsigned>> stack { { &top.v.element.children, 0 } };
    while (!stack.empty()) {
        auto& [children, next] = stack.back();
        if (next >= children->length) {
            stack.pop_back();
            continue;
        }
        // The index moves on before anything is pushed, since `push_back` may move the entries and
        // leave `children` and `next` dangling.
        auto* child = static_cast<const GumboNode*>(children->data[next++]);
        if (is_text(*child))
            text += child->v.text.text;
        else if (is_element(*child))
            stack.push_back({ &child->v.element.children, 0 });
    }
    return text;
}

void convert_parsed_children(const GumboVector& children, std::vector<DomNode>& out, std::size_t depth);

DomNode convert_parsed_element(const GumboNode& node, std::size_t depth)
{
    const GumboElement& e = node.v.element;
    DomElement element;
    element.name = html::gumbo_element_name(e);
    element.attributes = convert_parsed_attributes(e.attributes);
    // Children count one deeper than their element, and the depth test in the callee bounds the
    // recursion between the two functions: an element at depth `dom_depth_limit` is kept, while an
    // element inside it is replaced by its text.
    convert_parsed_children(e.children, element.children, depth + 1);
    return element;
}

// `depth` is the nesting of the children: 1 for the fragment's own nodes.
void convert_parsed_children(const GumboVector& children, std::vector<DomNode>& out, std::size_t depth)
{
    out.reserve(children.length);
    for (unsigned i = 0; i < children.length; ++i) {
        const auto& child = *static_cast<const GumboNode*>(children.data[i]);
        if (is_text(child)) {
            out.emplace_back(std::string(child.v.text.text));
        } else if (is_element(child)) {
            // The light reading before the parse keeps almost every text inside the
            // limit; what still goes deeper keeps its text.
            if (depth > dom_depth_limit)
                out.emplace_back(subtree_text(child));
            else
                out.push_back(convert_parsed_element(child, depth));
        }
    }
}

// Written without children or end tag, but only in HTML context: a `link` inside SVG does get its
// end tag.
constexpr std::array<std::string_view, 13> VoidElements {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr",
};
// Elements whose text the parser reads as it stands, up to their end tag.
constexpr std::array<std::string_view, 7> RawTextElements {
    "style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext",
};
constexpr std::array<std::string_view, 3> LeadingNewlineElements { "pre", "textarea", "listing" };

template<std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::string_view Nbsp = "\xC2\xA0";

// Text escapes "<" and ">", an attribute value '"'; both escape "&" and no-break
// spaces, as html5lib writes them.
void append_escaped(std::string_view text, bool attribute, std::string& out)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view reference;
        std::size_t length = 1;
        switch (text[i]) {
        case '&': reference = "&amp;"; break;
        case '<':
            if (!attribute)
                reference = "&lt;";
            break;
        case '>':
            if (!attribute)
                reference = "&gt;";
            break;
        case '"':
            if (attribute)
                reference = "&quot;";
            break;
        case '\xC2':
            // The byte C2 also begins other characters, such as "©" (C2 A9), so the second byte
            // decides. At the end of the text `substr` yields one byte and no match.
            if (text.substr(i, 2) == Nbsp) {
                reference = "&nbsp;";
                length = 2;
            }
            break;
        default: break;
        }
        if (reference.empty())
            continue;
        // Text since the last replacement is copied in one run: for "a<b" this appends "a", then
        // the reference, and `from` becomes 2, leaving "b" for the end. After a two-byte no-break
        // space, `i` moves one further.
        out.append(text.substr(from, i - from));
        out += reference;
        i += length - 1;
        from = i + 1;
    }
    out.append(text.substr(from));
}

void append_escaped_text(std::string_view text, std::string& out)
{
    append_escaped(text, false, out);
}

void append_escaped_value(std::string_view value, std::string& out)
{
    append_escaped(value, true, out);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool is_tag_name_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>'; }

// Raw text as it stands, but no "</name" in it may end its element early.
void append_raw_text(std::string_view text, std::string_view element, std::string& out)
{
    std::size_t from = 0;
    for (std::size_t at = text.find("</"); at != std::string_view::npos; at = text.find("</", at + 2)) {
        // Later matches leave even less text, so the search can stop once the name no longer fits.
        if (element.empty() || text.size() - at - 2 < element.size())
            break;
        bool same = true;
        // Only the text is folded to lower case, so `element` has to be lower-case already.
        for (std::size_t k = 0; k < element.size() && same; ++k)
            same = ascii_lower(text[at + 2 + k]) == element[k];
        // The character after the name decides: "</scripts" does not end a `script`. A name at the
        // very end of the text counts as a match, since the output that follows could complete the
        // tag.
        std::size_t after = at + 2 + element.size();
        if (!same || (after < text.size() && !is_tag_name_end(text[after])))
            continue;
        // A backslash goes between "<" and "/": in `script`, "x</SCRIPT>" becomes "x<\/SCRIPT>",
        // its letter case kept.
        out.append(text.substr(from, at + 1 - from));
        out += '\\';
        from = at + 1;
    }
    out.append(text.substr(from));
}

// Where an element stands: HTML, or SVG or MathML content, where every element is
// read alike (no void or raw-text elements). The two kinds of foreign content open
// onto HTML at different elements: an `mtext` inside SVG is an SVG element whose
// children stay SVG, so a `textarea` there keeps a leading newline a reader would
// drop from an HTML one.
enum class Context { Html, Svg, MathMl };

bool is_html_annotation(const DomElement& e)
{
    for (const auto& a : e.attributes)
        if (a.name == "encoding") {
            // Qualified because the one-character `ascii_lower` above hides the string version.
            std::string encoding = kavelu::ascii_lower(a.value);
            return encoding == "text/html" || encoding == "application/xhtml+xml";
        }
    return false;
}

// Gives the context for the children of `e`; `e` itself is written in `context`. From HTML, `math`
// opens MathML and an `mtext` in it opens HTML again, so a `textarea` there follows the HTML
// rules.
Context child_context(Context context, const DomElement& e)
{
    std::string_view name = e.name;
    switch (context) {
    case Context::Html:
        return name == "svg" ? Context::Svg : name == "math" ? Context::MathMl : Context::Html;
    case Context::Svg:
        return name == "foreignObject" || name == "desc" || name == "title" ? Context::Html : Context::Svg;
    case Context::MathMl:
        break;
    }
    static constexpr std::array<std::string_view, 5> text_points { "mi", "mo", "mn", "ms", "mtext" };
    if (is_one_of(text_points, name))
        return Context::Html;
    if (name == "annotation-xml")
        return is_html_annotation(e) ? Context::Html : Context::MathMl;
    return name == "svg" ? Context::Svg : Context::MathMl;
}

void write_nodes(const std::vector<DomNode>& nodes, std::string_view raw_element, bool raw, Context context, std::string& out);

void write_element(const DomElement& e, Context context, std::string& out)
{
    out += '<';
    out += e.name;
    for (const auto& a : e.attributes) {
        out += ' ';
        out += a.name;
        out += "=\"";
        append_escaped_value(a.value, out);
        out += '"';
    }
    out += '>';
    bool html = context == Context::Html;
    if (html && is_one_of(VoidElements, e.name))
        return;
    // A parser drops one newline right after these start tags. A `pre` whose text is a newline and
    // "a" is therefore written with two newlines, and the text's own survives the next reading.
    if (html && is_one_of(LeadingNewlineElements, e.name) && !e.children.empty()) {
        const std::string* first = e.children.front().text();
        if (first && first->starts_with('\n'))
            out += '\n';
    }
    bool raw = html && is_one_of(RawTextElements, e.name);
    // The name goes along only for raw text, where `append_raw_text` looks for it. Rawness is not
    // inherited: an element among the children is judged by its own name and context.
    write_nodes(e.children, raw ? std::string_view(e.name) : std::string_view(), raw, child_context(context, e), out);
    out += "</";
    out += e.name;
    out += '>';
}

void write_nodes(const std::vector<DomNode>& nodes, std::string_view raw_element, bool raw, Context context, std::string& out)
{
    for (const DomNode& node : nodes) {
        if (const std::string* text = node.text()) {
            // `raw` covers only the texts directly in `nodes`. Raw text without an element name
            // comes from `write_nodes_html` and is copied unchanged.
            if (!raw)
                append_escaped_text(*text, out);
            else if (raw_element.empty())
                out += *text;
            else
                append_raw_text(*text, raw_element, out);
        } else {
            write_element(*node.element(), context, out);
        }
    }
}

// Text inside `style` and `script` counts too, and blanks are kept as they stand; a `br` gives a
// newline and its children, if any, nothing.
void append_text_content(const std::vector<DomNode>& nodes, std::string& out)
{
    for (const DomNode& node : nodes) {
        if (const std::string* text = node.text())
            out += *text;
        else if (node.element()->name == "br")
            out += '\n';
        else
            append_text_content(node.element()->children, out);
    }
}

// Depth-first in document order: an element is tested before its descendants, and these before its
// next sibling. Const nodes give a const pointer. It points into the tree, so changing the vectors
// that hold the element can invalidate it.
template<typename Nodes>
auto find_first(Nodes& nodes, std::string_view name) -> decltype(nodes.front().element())
{
    for (auto& node : nodes) {
        auto* element = node.element();
        if (!element)
            continue;
        if (element->name == name)
            return element;
        if (auto* found = find_first(element->children, name))
            return found;
    }
    return nullptr;
}

}

// Written out rather than defaulted: clang 16 fails on the defaulted comparison of a
// variant that holds the element holding the nodes.
bool DomElement::operator==(const DomElement& other) const
{
    // Attributes compare as a list, so the same ones in another order make the elements unequal.
    return name == other.name && attributes == other.attributes && children == other.children;
}

bool DomNode::operator==(const DomNode& other) const
{
    // Equal indexes mean that both nodes hold the same kind, which makes the dereferences of
    // `other` below valid.
    if (value.index() != other.value.index())
        return false;
    if (const std::string* own = text())
        return *own == *other.text();
    return *element() == *other.element();
}

std::vector<DomNode> parse_html_fragment(std::string_view text)
{
    auto mended = html::readable_markup(text, dom_depth_limit);
    // `mended` has to stay alive while the tree is in use, because Gumbo's nodes keep pointers
    // into the text they were parsed from.
    html::GumboTree tree = html::GumboTree::fragment(mended ? std::string_view(*mended) : text, GUMBO_TAG_BODY);
    std::vector<DomNode> nodes;
    // The root is the parser's wrapper element, so only its children belong to the fragment; they
    // begin at depth 1.
    convert_parsed_children(tree.root().v.element.children, nodes, 1);
    return nodes;
}

ParsedDocument parse_html_document(std::string_view text)
{
    auto mended = html::readable_markup(text, dom_depth_limit);
    html::GumboTree tree = html::GumboTree::document(mended ? std::string_view(*mended) : text);
    ParsedDocument page;
    // The root element takes depth 0, which puts `head` and `body` at 1, where a fragment's own
    // nodes begin.
    DomNode html = convert_parsed_element(tree.root(), 0);
    page.html = std::move(*html.element());
    const GumboNode* document = tree.output().document;
    // Only full quirks mode counts; limited quirks gives false, as does a null document node.
    page.quirks = document && document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
    return page;
}

void write_nodes_html(const std::vector<DomNode>& nodes, bool raw, std::string& out)
{
    write_nodes(nodes, {}, raw, Context::Html, out);
}

std::string nodes_html(const std::vector<DomNode>& nodes)
{
    std::string out;
    write_nodes_html(nodes, false, out);
    return out;
}

std::string text_content(const std::vector<DomNode>& nodes)
{
    std::string out;
    append_text_content(nodes, out);
    return out;
}

const DomElement* find_element(const std::vector<DomNode>& nodes, std::string_view name)
{
    return find_first(nodes, name);
}

DomElement* find_element(std::vector<DomNode>& nodes, std::string_view name) { return find_first(nodes, name); }

StyleDeclarations parse_style_attribute(std::string_view text)
{
    StyleDeclarations declarations;
    // Pieces for which `split_style_declaration` gives nothing are left out; the others keep their
    // order, and a repeated property stays repeated.
    for (std::string_view piece : split_top_level(text, ';')) {
        if (auto declaration = split_style_declaration(piece))
            declarations.push_back(std::move(*declaration));
    }
    return declarations;
}

std::string style_to_string(const StyleDeclarations& declarations)
{
    std::string out;
    for (const auto& d : declarations) {
        // `out` is empty only before the first declaration, since each one appends a colon.
        // Semicolons stand between declarations, with none at the end.
        if (!out.empty())
            out += ';';
        out += d.property;
        out += ':';
        out += d.value;
    }
    return out;
}

}

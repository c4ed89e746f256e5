#include "html/dom.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <memory>

#include <gumbo.h>

namespace kavelu::html {

const std::string* Node::attribute(std::string_view attribute_name) const
{
    for (const auto& a : attributes)
        if (a.name == attribute_name)
            return &a.value;
    return nullptr;
}

namespace {

// Gumbo's own clean-up walks the tree by recursion, which a deeply nested text turns
// into a stack overflow; everything it allocates goes into this arena instead, freed
// in one piece.
class Arena {
public:
    ~Arena()
    {
        for (void* block : m_blocks)
            std::free(block);
    }
    void* allocate(size_t size)
    {
        size = (size + 15) & ~size_t(15);
        if (size > m_block_size / 4) {
            void* big = std::malloc(size);
            if (!big)
                std::abort();
            m_blocks.push_back(big);
            return big;
        }
        if (m_used + size > m_block_size || !m_current) {
            // Blocks grow, so a small fragment costs little and a large one few blocks.
            if (m_current && m_block_size < max_block_size)
                m_block_size *= 2;
            m_current = static_cast<char*>(std::malloc(m_block_size));
            if (!m_current)
                std::abort();
            m_blocks.push_back(m_current);
            m_used = 0;
        }
        void* p = m_current + m_used;
        m_used += size;
        return p;
    }

private:
    static constexpr size_t max_block_size = 1024 * 1024;
    size_t m_block_size = 4096;
    std::vector<void*> m_blocks;
    char* m_current = nullptr;
    size_t m_used = 0;
};

void* arena_allocate(void* userdata, size_t size) { return static_cast<Arena*>(userdata)->allocate(size); }
void arena_free(void*, void*) {}

Error depth_error()
{
    return Error::localized(LocalizedMessage("backend.limit")
                                .message_with_label("subject", "backend.depth")
                                .message_with_str("limit", std::to_string(html_depth_limit)));
}

std::string element_name(const GumboElement& e)
{
    if (e.tag != GUMBO_TAG_UNKNOWN && e.tag_namespace != GUMBO_NAMESPACE_SVG) {
        std::string name = gumbo_normalized_tagname(e.tag);
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            if (const char* proper = gumbo_normalize_svg_tagname(&e.original_tag))
                name = proper;
        }
        return name;
    }
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data, piece.length);
    if (name.empty() && e.tag != GUMBO_TAG_UNKNOWN)
        name = gumbo_normalized_tagname(e.tag);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
        GumboStringPiece lower { name.data(), name.size() };
        if (const char* proper = gumbo_normalize_svg_tagname(&lower))
            name = proper;
    }
    return name;
}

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

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}

bool among(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (auto n : names)
        if (n == name)
            return true;
    return false;
}

// Where the tag that starts at `at` ends: after its ">", quoted values skipped.
size_t tag_end(std::string_view text, size_t at)
{
    char quote = 0;
    for (size_t i = at; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return text.size();
}

// Where the raw text of `name` ends: at its end tag, found without regard to case.
size_t raw_text_end(std::string_view text, size_t at, std::string_view name)
{
    for (size_t i = text.find("</", at); i != std::string_view::npos; i = text.find("</", i + 2)) {
        size_t j = 0;
        while (j < name.size() && i + 2 + j < text.size() && lower(text[i + 2 + j]) == name[j])
            ++j;
        if (j == name.size())
            return i;
    }
    return text.size();
}

Result<void> convert(const GumboNode& g, std::vector<Node>& out, size_t depth)
{
    switch (g.type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        if (depth >= html_depth_limit)
            return fail(depth_error());
        const GumboElement& e = g.v.element;
        Node node;
        node.ns = e.tag_namespace == GUMBO_NAMESPACE_SVG ? Namespace::Svg
            : e.tag_namespace == GUMBO_NAMESPACE_MATHML  ? Namespace::MathMl
                                                         : Namespace::Html;
        node.name = element_name(e);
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

size_t apparent_tag_depth(std::string_view text)
{
    size_t open = 0, deepest = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        if (text.substr(i, 4) == "<!--") {
            size_t end = text.find("-->", i + 4);
            i = end == std::string_view::npos ? text.size() : end + 3;
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '?')) {
            i = tag_end(text, i + 1);
            continue;
        }
        bool closing = i + 1 < text.size() && text[i + 1] == '/';
        size_t start = i + (closing ? 2 : 1);
        size_t stop = start;
        while (stop < text.size() && is_name_char(text[stop]))
            ++stop;
        if (stop == start || !std::isalpha(static_cast<unsigned char>(text[start]))) {
            ++i;
            continue;
        }
        std::string name;
        for (size_t k = start; k < stop; ++k)
            name += lower(text[k]);
        size_t end = tag_end(text, stop);
        i = end;
        bool self_closed = end >= 2 && text[end - 1] == '>' && text[end - 2] == '/';
        if (among(name, { "area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta",
                          "param", "source", "track", "wbr", "p", "li", "dt", "dd", "option", "optgroup", "tr",
                          "td", "th", "tbody", "thead", "tfoot", "colgroup", "caption", "rb", "rt", "rp", "rtc",
                          "a", "nobr", "button", "form", "h1", "h2", "h3", "h4", "h5", "h6" })) {
            continue;
        }
        if (closing) {
            if (open > 0)
                --open;
            continue;
        }
        if (self_closed)
            continue;
        if (name == "plaintext")
            break;
        if (among(name, { "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript" })) {
            i = raw_text_end(text, i, name);
            continue;
        }
        deepest = std::max(deepest, ++open);
    }
    return deepest;
}

Result<Document> parse_html(std::string_view text)
{
    if (apparent_tag_depth(text) > html_scan_depth_limit)
        return fail(depth_error());
    Arena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = arena_allocate;
    options.deallocator = arena_free;
    options.userdata = &arena;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
    Document doc;
    const GumboDocument& d = output->document->v.document;
    doc.doctype = d.has_doctype;
    for (unsigned i = 0; i < d.children.length; ++i)
        if (d.children.data[i] != output->root)
            doc.outside_body = true;
    const GumboElement& root = output->root->v.element;
    for (unsigned i = 0; i < root.children.length; ++i) {
        auto* child = static_cast<const GumboNode*>(root.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) {
            TRY(convert_children(child->v.element.children, doc.body, 2));
        } else if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_HEAD) {
            if (child->v.element.children.length > 0)
                doc.outside_body = true;
        } else if (child->type != GUMBO_NODE_WHITESPACE) {
            doc.outside_body = true;
        }
    }
    return doc;
}

}

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gumbo.h>

namespace kavelu::html {

class GumboArena;

/// One gumbo parse. Gumbo's own clean-up walks the tree by recursion, which a deeply
/// nested text turns into a stack overflow, so everything the parse allocates lives
/// in an arena of this object instead and goes in one piece with it. Nodes handed out
/// stay valid while the tree lives.
class GumboTree {
public:
    /// A whole document, as a browser reads a page.
    static GumboTree document(std::string_view text);
    /// A fragment read as the content of an HTML element of kind `context` (the
    /// fragment algorithm: for `GUMBO_TAG_BODY`, stray `html`, `head` and `body` tags
    /// are dropped). Its nodes are the children of `root()`.
    static GumboTree fragment(std::string_view text, GumboTag context);

    GumboTree(GumboTree&&) noexcept;
    GumboTree& operator=(GumboTree&&) noexcept;
    ~GumboTree();

    const GumboOutput& output() const { return *m_output; }
    /// The `html` element: of a document, its root; of a fragment, the holder of the
    /// fragment's nodes. Gumbo always makes one.
    const GumboNode& root() const { return *m_output->root; }

private:
    GumboTree(std::string_view text, GumboTag context);

    std::unique_ptr<GumboArena> m_arena;
    GumboOutput* m_output = nullptr;
};

/// An element's tag name as a page's script sees its local name: HTML and MathML in
/// lower case, SVG in its proper case ("foreignObject", "linearGradient"), unknown
/// elements as written, in lower case.
std::string gumbo_element_name(const GumboElement& element);

}

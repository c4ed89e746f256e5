/*
 * Parses HTML with gumbo while all of the parser's memory comes from an arena owned by the tree.
 * The arena hands out pieces of growing blocks and frees the blocks together in its destructor, so
 * gumbo's own release of single pieces does nothing. A separate function recovers an element's
 * name from the tag or its source text.
 */
#include "html/gumbo_tree.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace kavelu::html {

class GumboArena {
public:
    GumboArena() = default;
    GumboArena(const GumboArena&) = delete;
    GumboArena& operator=(const GumboArena&) = delete;
    ~GumboArena()
    {
        for (void* block : m_blocks)
            std::free(block);
    }

    void* allocate(size_t size)
    {
        // Rounds up to a multiple of 16 to keep each piece aligned: 1 becomes 16, 16 stays, 17
        // becomes 32.
        size = (size + 15) & ~size_t(15);
        // A large request gets a block of its own and leaves the current one in use. At the first
        // block size of 4096 that means anything over 1024 bytes, and whatever passes this test
        // surely fits a fresh block.
        if (size > m_block_size / 4) {
            void* big = std::malloc(size);
            if (!big)
                std::abort();
            m_blocks.push_back(big);
            return big;
        }
        // The null test is needed for the first request, which would seem to fit a block that does
        // not exist yet.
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

namespace {

void* arena_allocate(void* userdata, size_t size) { return static_cast<GumboArena*>(userdata)->allocate(size); }
void arena_free(void*, void*) { }

}

GumboTree::GumboTree(std::string_view text, GumboTag context)
    : m_arena(std::make_unique<GumboArena>())
{
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = arena_allocate;
    options.deallocator = arena_free;
    // Gumbo keeps this raw pointer for its calls to the allocator; the arena sits on the heap, so
    // moving the tree does not change its address.
    options.userdata = m_arena.get();
    options.max_errors = 0;
    options.fragment_context = context;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    m_output = gumbo_parse_with_options(&options, text.data(), text.size());
}

// GUMBO_TAG_LAST as the context tells gumbo to parse a whole document, not a fragment.
GumboTree GumboTree::document(std::string_view text) { return GumboTree(text, GUMBO_TAG_LAST); }

GumboTree GumboTree::fragment(std::string_view text, GumboTag context) { return GumboTree(text, context); }

// Defaulted here and not in the header, because destroying the arena pointer needs the complete
// GumboArena.
GumboTree::GumboTree(GumboTree&&) noexcept = default;
GumboTree& GumboTree::operator=(GumboTree&&) noexcept = default;
GumboTree::~GumboTree() = default;

std::string gumbo_element_name(const GumboElement& e)
{
    if (e.tag != GUMBO_TAG_UNKNOWN && e.tag_namespace != GUMBO_NAMESPACE_SVG)
        return gumbo_normalized_tagname(e.tag);
    GumboStringPiece piece = e.original_tag;
    // After an empty end tag ("</>", which the reader ignores) gumbo starts the next
    // tag's source text at that end tag: a name begins with a letter, never with it.
    while (piece.length >= 3 && std::string_view(piece.data, 3) == "</>") {
        piece.data += 3;
        piece.length -= 3;
    }
    // Cuts the piece down to the bare name in place, so "<Foo a=1>" leaves "Foo". The piece is
    // empty for an element the parser made without a tag in the source, which the fallback below
    // covers.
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

}

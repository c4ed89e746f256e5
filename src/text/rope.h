#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text_summary.h"

namespace kavelu::text {

/// Memory the chunks of ropes live in: one mapping cut into slots of `SlotSize` bytes.
/// A slot holds one chunk of at most `SlotPayload` bytes `SlotFront` bytes from its
/// start and keeps the rest on both sides as room to grow, so the first small edits of
/// a chunk read from a file need no new memory. Counted: every chunk in it holds a count, and the mapping goes with the last.
class ChunkBlock {
public:
    static constexpr std::size_t SlotSize = 4096;
    static constexpr std::size_t SlotPayload = 4064;
    static constexpr std::size_t SlotFront = 16;

    /// A block of `slots` slots, its one count held by the caller (give it back with
    /// `release`). Throws `std::bad_alloc` when the memory cannot be had.
    static ChunkBlock* create(std::size_t slots);

    std::size_t slots() const { return m_slots; }
    char* slot(std::size_t index) const { return m_data + index * SlotSize; }

    void retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release();

    ChunkBlock(const ChunkBlock&) = delete;
    ChunkBlock& operator=(const ChunkBlock&) = delete;

private:
    ChunkBlock(char* data, std::size_t slots) : m_data(data), m_slots(slots) { }
    ~ChunkBlock();

    char* m_data;
    std::size_t m_slots;
    std::atomic<std::uint32_t> m_refs { 1 };
};

/// A document's text: UTF-8 held in a balanced tree of chunks, each node knowing its
/// bytes, characters, UTF-16 units and line breaks, so that converting between those
/// units and editing anywhere take time logarithmic in the length. Nodes are counted
/// and shared: copying a rope is a pointer copy and a snapshot, because a node that
/// two ropes share is never changed; an edit copies only the shared nodes on its path,
/// and changes a rope's own nodes in place, so an edit touches the chunk it changes and
/// its ancestors, never their siblings.
///
/// Byte offsets given to a rope must lie between whole characters; an offset inside a
/// character is moved back to that character's start. UTF-16 offsets inside a
/// surrogate pair round down to the start of the pair; every offset past the end is
/// taken as the end. Inserted text must be well-formed UTF-8.
class Rope {
public:
    struct Node;
    struct Leaf;
    struct Branch;

    /// A counted reference to a node.
    class NodeRef {
    public:
        NodeRef() = default;
        /// Takes over the one count a new node starts with.
        explicit NodeRef(Node* node) : m_node(node) { }
        NodeRef(const NodeRef& other);
        NodeRef(NodeRef&& other) noexcept : m_node(std::exchange(other.m_node, nullptr)) { }
        NodeRef& operator=(const NodeRef& other)
        {
            NodeRef copy(other);
            std::swap(m_node, copy.m_node);
            return *this;
        }
        NodeRef& operator=(NodeRef&& other) noexcept
        {
            NodeRef taken(std::move(other));
            std::swap(m_node, taken.m_node);
            return *this;
        }
        ~NodeRef()
        {
            if (m_node)
                release(m_node);
        }

        Node* get() const { return m_node; }
        Node* operator->() const { return m_node; }
        Node& operator*() const { return *m_node; }
        explicit operator bool() const { return m_node != nullptr; }
        /// No other reference to the node exists: its owner may change it.
        bool unique() const;

    private:
        static void release(Node* node);
        Node* m_node = nullptr;
    };

    Rope() = default;
    explicit Rope(std::string_view utf8);

    /// Collects a text piece by piece (the pieces need not end between characters)
    /// and builds the rope in one pass at the end.
    class Builder {
    public:
        Builder() = default;
        Builder(Builder&& other) noexcept;
        Builder& operator=(Builder&& other) noexcept;
        ~Builder();

        /// Appends bytes; the complete characters go into chunks, a character cut at
        /// the end waits for the next piece.
        void append(std::string_view utf8);
        /// The rope of everything appended; a trailing incomplete character is kept
        /// as it is.
        Rope finish();

    private:
        void store(std::string_view chunk);
        std::vector<NodeRef> m_leaves;
        std::string m_pending;
        ChunkBlock* m_block = nullptr;
        std::size_t m_next_slot = 0;
    };

    /// Where the text of one slot lies in it.
    struct SlotText {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    /// The chunks of texts already written into slots `first`, `first + 1` … of a block
    /// (an empty text makes no chunk). Each stretch of slots may be made on a thread of
    /// its own; `from_chunks` joins them in order.
    static std::vector<NodeRef> chunks_in_slots(ChunkBlock& block, std::size_t first, std::span<const SlotText> texts);
    static Rope from_chunks(std::vector<std::vector<NodeRef>> parts);

    const TextSummary& summary() const;
    std::uint64_t byte_length() const { return summary().bytes; }
    std::uint64_t char_length() const { return summary().chars; }
    std::uint64_t utf16_length() const { return summary().utf16; }
    /// Line breaks plus one.
    std::uint64_t line_count() const { return summary().breaks + 1; }
    bool empty() const { return byte_length() == 0; }

    /// The measures of the text before a byte offset.
    TextSummary summary_before_byte(std::uint64_t byte) const;

    std::uint64_t utf16_to_byte(std::uint64_t utf16) const;

    /// One chunk of the text: where it begins, in bytes and UTF-16 units, its units
    /// and its bytes. Valid until the rope next changes. An edit reads the text around
    /// its place several times; asked through the chunk it was found in, a read that
    /// stays inside that chunk walks no tree, which in a large text is most of what
    /// such a read costs. An empty one (the default) holds nothing.
    struct ChunkSpan {
        std::uint64_t byte = 0;
        std::uint64_t utf16 = 0;
        std::uint64_t units = 0;
        std::string_view text;
        /// The child taken at each level of the tree down to the chunk, four bits a
        /// level from the root's in the lowest; `depth` levels, -1 when not known.
        std::uint64_t path = 0;
        int depth = -1;

        /// Whether the bytes [from, to) lie in the chunk.
        bool holds(std::uint64_t from, std::uint64_t to) const { return !text.empty() && from >= byte && to <= byte + text.size(); }
    };
    /// `utf16_to_byte`, read inside `chunk` when the offset falls in it; else the tree
    /// is walked and `chunk` becomes the chunk the offset falls in (empty at the end
    /// of the text).
    std::uint64_t utf16_to_byte(std::uint64_t utf16, ChunkSpan& chunk) const;
    /// `floor_to_char`, read inside `near` when the offset lies in it.
    std::uint64_t floor_to_char(std::uint64_t byte, const ChunkSpan& near) const;
    std::uint64_t char_to_byte(std::uint64_t index) const;
    std::uint64_t byte_to_utf16(std::uint64_t byte) const { return summary_before_byte(byte).utf16; }
    std::uint64_t byte_to_char(std::uint64_t byte) const { return summary_before_byte(byte).chars; }
    std::uint64_t utf16_to_char(std::uint64_t utf16) const { return byte_to_char(utf16_to_byte(utf16)); }
    std::uint64_t char_to_utf16(std::uint64_t index) const { return byte_to_utf16(char_to_byte(index)); }
    /// The byte offset at which line `line` (0 for the first) begins; the end of the
    /// text for a line past the last.
    std::uint64_t line_to_byte(std::uint64_t line) const;
    /// The number of line breaks before the byte offset.
    std::uint64_t byte_to_line(std::uint64_t byte) const { return summary_before_byte(byte).breaks; }

    /// The byte at an offset below `byte_length()`.
    unsigned char byte_at(std::uint64_t byte) const;
    /// Moves an offset back to the start of the character it falls in.
    std::uint64_t floor_to_char(std::uint64_t byte) const;

    /// Replaces the bytes [from, to) by the text.
    void replace_bytes(std::uint64_t from, std::uint64_t to, std::string_view utf8);
    /// `replace_bytes` through `chunk`, a chunk found since the rope last changed (or an
    /// empty one): an edit inside it goes straight to it. Then `chunk` is the chunk
    /// that holds the new text when the edit stayed inside one chunk, else empty.
    void replace_bytes(std::uint64_t from, std::uint64_t to, std::string_view utf8, ChunkSpan& chunk);
    /// Replaces the UTF-16 range [from, to) by the text.
    void replace_utf16(std::uint64_t from, std::uint64_t to, std::string_view utf8);
    void append(std::string_view utf8) { replace_bytes(byte_length(), byte_length(), utf8); }

    /// The bytes [from, to) as a rope sharing this one's chunks.
    Rope slice(std::uint64_t from, std::uint64_t to) const;
    std::string to_string() const;
    std::string substring(std::uint64_t from, std::uint64_t to) const;

    /// Calls `visit(std::string_view)` for the pieces of the bytes [from, to) in
    /// order; every piece ends between characters.
    template<typename Visit>
    void for_each_piece(std::uint64_t from, std::uint64_t to, Visit&& visit) const
    {
        if (m_root && from < to)
            visit_range(*m_root, from, std::min<std::uint64_t>(to, byte_length()), visit);
    }
    template<typename Visit>
    void for_each_piece(Visit&& visit) const { for_each_piece(0, byte_length(), visit); }
    /// `for_each_piece`, read straight from `near` when the range lies in it.
    template<typename Visit>
    void for_each_piece(std::uint64_t from, std::uint64_t to, const ChunkSpan& near, Visit&& visit) const
    {
        if (!near.holds(from, to))
            for_each_piece(from, to, visit);
        else if (from < to)
            visit(near.text.substr(from - near.byte, to - from));
    }

    /// Depth of the tree (0 for a single chunk); for tests of the balance.
    unsigned height() const;
    /// Whether every node's measures are those of the text below it, every branch's
    /// children are of one height and in number, the bytes a branch holds for each
    /// chunk are the chunk's own, and no chunk is empty or cut inside a character;
    /// for tests, which edit and check the tree against a plain string.
    bool structure_holds() const;

private:
    explicit Rope(NodeRef root) : m_root(std::move(root)) { }

    template<typename Visit>
    static void visit_range(const Node& node, std::uint64_t from, std::uint64_t to, Visit& visit);
    bool edit_within_chunk(std::uint64_t from, std::uint64_t to, std::string_view insert, ChunkSpan* changed);
    static NodeRef build_from_text(std::string_view utf8);

    NodeRef m_root;
};

struct Rope::Node {
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    TextSummary summary;
    std::atomic<std::uint32_t> refs { 1 };
    /// 0 for a chunk.
    std::uint16_t height = 0;
    /// A branch's children in use.
    std::uint16_t count = 0;
};

/// A chunk: its bytes in a slot of a counted block, or in a buffer of the chunk pool
/// (`block` null). `capacity` is how far the bytes may grow in place; `front` how
/// many bytes of the buffer lie before them, so an edit nearer the chunk's start
/// moves the bytes before it instead of those after it.
struct Rope::Leaf : Node {
    /// From the rope's own blocks of huge pages rather than the general allocator.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size);

    char* bytes = nullptr;
    ChunkBlock* block = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t front = 0;

    std::string_view text() const { return { bytes, static_cast<std::size_t>(summary.bytes) }; }
};

struct Rope::Branch : Node {
    static constexpr std::size_t MaxChildren = 16;
    /// From the rope's own blocks of huge pages rather than the general allocator.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size);

    /// The children's summaries side by side, so that finding a position reads one
    /// array per level instead of every child's node.
    TextSummary sums[MaxChildren];
    NodeRef children[MaxChildren];
    /// In a branch right above the chunks (height 1), each chunk's `bytes`: with
    /// `sums` they give a chunk's text without a visit to the chunk's own node, which
    /// in a large text is one more miss of the cache before the bytes can be read.
    /// Null in higher branches.
    const char* chunk_bytes[MaxChildren] = {};

    std::string_view chunk_text(std::size_t i) const { return { chunk_bytes[i], static_cast<std::size_t>(sums[i].bytes) }; }
};

inline Rope::NodeRef::NodeRef(const NodeRef& other)
    : m_node(other.m_node)
{
    if (m_node)
        m_node->refs.fetch_add(1, std::memory_order_relaxed);
}

inline bool Rope::NodeRef::unique() const
{
    return m_node && m_node->refs.load(std::memory_order_acquire) == 1;
}

template<typename Visit>
void Rope::visit_range(const Node& node, std::uint64_t from, std::uint64_t to, Visit& visit)
{
    if (node.height == 0) {
        visit(static_cast<const Leaf&>(node).text().substr(from, to - from));
        return;
    }
    auto const& branch = static_cast<const Branch&>(node);
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < branch.count; ++i) {
        std::uint64_t end = start + branch.sums[i].bytes;
        if (end > from && start < to) {
            std::uint64_t head = from > start ? from - start : 0, tail = std::min(to, end) - start;
            if (branch.height == 1)
                visit(branch.chunk_text(i).substr(head, tail - head));
            else
                visit_range(*branch.children[i], head, tail, visit);
        }
        if (end >= to)
            break;
        start = end;
    }
}

}

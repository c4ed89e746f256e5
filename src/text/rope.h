#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_summary.h"

namespace kavelu::text {

class ChunkBlock;

/// A document's text: UTF-8 held in a balanced tree of chunks, each node knowing its
/// bytes, characters, UTF-16 units and line breaks, so that converting between those
/// units and editing anywhere take time logarithmic in the length. Nodes are shared
/// and never changed once built: copying a rope is a pointer copy, and an edit
/// rebuilds only the path to the changed chunk, so a copy taken as a snapshot is
/// unaffected by later edits of the original.
///
/// Byte offsets given to a rope must lie between whole characters; an offset inside a
/// character is moved back to that character's start. UTF-16 offsets inside a
/// surrogate pair round down to the start of the pair; every offset past the end is
/// taken as the end. Inserted text must be well-formed UTF-8.
class Rope {
public:
    struct Node;
    using NodePtr = std::shared_ptr<const Node>;

    Rope() = default;
    explicit Rope(std::string_view utf8);

    /// Collects a text piece by piece (the pieces need not end between characters)
    /// and builds the rope in one pass at the end.
    class Builder {
    public:
        /// Appends bytes; the complete characters go into chunks, a character cut at
        /// the end waits for the next piece.
        void append(std::string_view utf8);
        /// The rope of everything appended; a trailing incomplete character is kept
        /// as it is.
        Rope finish();

    private:
        void cut_chunks(bool final_piece);
        std::vector<NodePtr> m_leaves;
        std::string m_pending;
        std::shared_ptr<ChunkBlock> m_block;
    };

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

    /// Depth of the tree (0 for a single chunk); for tests of the balance.
    unsigned height() const;

private:
    explicit Rope(NodePtr root) : m_root(std::move(root)) { }

    template<typename Visit>
    static void visit_range(const Node& node, std::uint64_t from, std::uint64_t to, Visit& visit);

    NodePtr m_root;
};

struct Rope::Node {
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    TextSummary summary;
    unsigned height = 0;
    /// A chunk's bytes: in a buffer of the chunk pool (`pooled`), in `owned`, or in a
    /// block of memory `storage` keeps alive.
    std::string_view text;
    char* pooled = nullptr;
    std::string owned;
    std::shared_ptr<const void> storage;
    std::vector<NodePtr> children;
    /// The children's summaries side by side, so that finding a position reads one
    /// array per level instead of every child's node.
    std::vector<TextSummary> sums;
};

template<typename Visit>
void Rope::visit_range(const Node& node, std::uint64_t from, std::uint64_t to, Visit& visit)
{
    if (node.height == 0) {
        visit(std::string_view(node.text).substr(from, to - from));
        return;
    }
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        std::uint64_t end = start + node.sums[i].bytes;
        if (end > from && start < to)
            visit_range(*node.children[i], from > start ? from - start : 0, std::min(to, end) - start, visit);
        if (end >= to)
            break;
        start = end;
    }
}

}

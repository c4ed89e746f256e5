#include "text/rope.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace kavelu::text {

// Memory for the chunks a builder makes, taken from the system in large blocks so
// that a file of hundreds of MiB costs few page faults (huge pages where offered).
class ChunkBlock {
public:
    explicit ChunkBlock(std::size_t capacity)
        : m_capacity(capacity)
    {
        void* memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(memory, capacity, MADV_HUGEPAGE);
        m_data = static_cast<char*>(memory);
    }
    ChunkBlock(const ChunkBlock&) = delete;
    ChunkBlock& operator=(const ChunkBlock&) = delete;
    ~ChunkBlock() { ::munmap(m_data, m_capacity); }

    std::size_t room() const { return m_capacity - m_used; }
    std::string_view store(std::string_view bytes)
    {
        char* at = m_data + m_used;
        std::memcpy(at, bytes.data(), bytes.size());
        m_used += bytes.size();
        return { at, bytes.size() };
    }

private:
    char* m_data = nullptr;
    std::size_t m_capacity;
    std::size_t m_used = 0;
};

namespace {

// Chunks rewritten by edits take their bytes from a pool of equal buffers carved from
// large blocks of memory (huge pages where offered): the first edit of each chunk of
// a large text needs a new buffer, and taking them one by one from the general
// allocator costs a page fault each. Freed buffers are kept for the next edits.
constexpr std::size_t PooledSize = 4096 + 64;
constexpr std::size_t PoolBlockSize = 8 << 20;

class ChunkPool {
public:
    char* take()
    {
        std::lock_guard guard(m_lock);
        if (!m_free.empty()) {
            char* buffer = m_free.back();
            m_free.pop_back();
            return buffer;
        }
        if (m_left < PooledSize) {
            void* memory = ::mmap(nullptr, PoolBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED)
                throw std::bad_alloc();
            ::madvise(memory, PoolBlockSize, MADV_HUGEPAGE);
            m_next = static_cast<char*>(memory);
            m_left = PoolBlockSize;
        }
        char* buffer = m_next;
        m_next += PooledSize;
        m_left -= PooledSize;
        return buffer;
    }
    void give(char* buffer)
    {
        std::lock_guard guard(m_lock);
        m_free.push_back(buffer);
    }

private:
    std::mutex m_lock;
    std::vector<char*> m_free;
    char* m_next = nullptr;
    std::size_t m_left = 0;
};

ChunkPool& chunk_pool()
{
    static ChunkPool* pool = new ChunkPool; // outlives every rope, even static ones
    return *pool;
}

using Node = Rope::Node;
using NodePtr = Rope::NodePtr;

// Chunks of a few KiB keep the tree shallow for texts of hundreds of MiB while an
// edit copies little; children per node between MinChildren and MaxChildren.
constexpr std::size_t MaxLeaf = 4096;
constexpr std::size_t MinLeaf = 1024;
constexpr std::size_t MaxChildren = 16;
constexpr std::size_t MinChildren = 4;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The largest cut at or below `at` that falls between characters.
std::size_t char_boundary_at_or_before(std::string_view s, std::size_t at)
{
    while (at > 0 && at < s.size() && is_continuation(static_cast<unsigned char>(s[at])))
        --at;
    return at;
}

NodePtr make_leaf(std::string text)
{
    if (text.empty())
        return nullptr;
    auto node = std::make_shared<Node>();
    node->summary = summarize_text(text);
    node->owned = std::move(text);
    node->text = node->owned;
    return node;
}

// A chunk made of up to three parts, its bytes in a pooled buffer when they fit.
NodePtr make_leaf_of(std::string_view a, std::string_view b, std::string_view c)
{
    std::size_t size = a.size() + b.size() + c.size();
    if (size == 0)
        return nullptr;
    if (size > PooledSize)
        return make_leaf(std::string(a).append(b).append(c));
    auto node = std::make_shared<Node>();
    node->pooled = chunk_pool().take();
    char* at = node->pooled;
    for (std::string_view part : { a, b, c }) {
        if (!part.empty())
            std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    node->text = std::string_view(node->pooled, size);
    node->summary = summarize_text(node->text);
    return node;
}

NodePtr make_internal(std::vector<NodePtr> children)
{
    assert(children.size() >= 2);
    auto node = std::make_shared<Node>();
    node->height = children.front()->height + 1;
    node->sums.reserve(children.size());
    for (auto const& child : children) {
        node->summary += child->summary;
        node->sums.push_back(child->summary);
    }
    node->children = std::move(children);
    return node;
}

constexpr std::size_t ChunkBlockSize = 8 << 20;

NodePtr make_leaf_in(std::shared_ptr<ChunkBlock>& block, std::string_view text)
{
    if (text.empty())
        return nullptr;
    if (!block || block->room() < text.size())
        block = std::make_shared<ChunkBlock>(std::max(ChunkBlockSize, text.size()));
    auto node = std::make_shared<Node>();
    node->text = block->store(text);
    node->summary = summarize_text(node->text);
    node->storage = block;
    return node;
}

// A node holding a run of siblings: nothing, the one sibling itself, or a new parent.
NodePtr node_of(std::vector<NodePtr>::const_iterator first, std::vector<NodePtr>::const_iterator last)
{
    auto count = last - first;
    if (count == 0)
        return nullptr;
    if (count == 1)
        return *first;
    return make_internal(std::vector<NodePtr>(first, last));
}

bool is_ok_child(const Node& node)
{
    return node.height == 0 ? node.text.size() >= MinLeaf : node.children.size() >= MinChildren;
}

// Splits a text too long for one chunk into chunks of nearly equal size.
void cut_into_leaves(std::string_view text, std::vector<NodePtr>& out)
{
    std::size_t pieces = (text.size() + MaxLeaf - 1) / MaxLeaf;
    std::size_t at = 0;
    for (std::size_t i = 1; i < pieces && at < text.size(); ++i) {
        std::size_t target = at + (text.size() - at) / (pieces - i + 1);
        std::size_t cut = char_boundary_at_or_before(text, target);
        if (cut <= at)
            cut = char_boundary_at_or_before(text, std::min(text.size(), at + MaxLeaf));
        if (cut <= at)
            break;
        out.push_back(make_leaf(std::string(text.substr(at, cut - at))));
        at = cut;
    }
    if (at < text.size())
        out.push_back(make_leaf(std::string(text.substr(at))));
}

NodePtr merge_leaves(const NodePtr& a, const NodePtr& b)
{
    if (a->text.size() + b->text.size() <= MaxLeaf)
        return make_leaf_of(a->text, b->text, {});
    if (is_ok_child(*a) && is_ok_child(*b))
        return make_internal({ a, b });
    std::string joined = std::string(a->text).append(b->text);
    std::vector<NodePtr> leaves;
    cut_into_leaves(joined, leaves);
    return leaves.size() == 1 ? leaves.front() : make_internal(std::move(leaves));
}

NodePtr merge_children(std::vector<NodePtr> first, std::vector<NodePtr> const& second, std::size_t skip)
{
    first.insert(first.end(), second.begin() + static_cast<std::ptrdiff_t>(skip), second.end());
    if (first.size() <= MaxChildren)
        return make_internal(std::move(first));
    auto middle = first.begin() + static_cast<std::ptrdiff_t>(first.size() / 2);
    return make_internal({ node_of(first.begin(), middle), node_of(middle, first.end()) });
}

NodePtr concat(const NodePtr& a, const NodePtr& b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    unsigned ha = a->height, hb = b->height;
    if (ha < hb) {
        if (ha + 1 == hb && is_ok_child(*a))
            return merge_children({ a }, b->children, 0);
        NodePtr joined = concat(a, b->children.front());
        if (joined->height + 1 == hb)
            return merge_children({ joined }, b->children, 1);
        return merge_children(joined->children, b->children, 1);
    }
    if (ha > hb) {
        if (hb + 1 == ha && is_ok_child(*b)) {
            auto children = a->children;
            return merge_children(std::move(children), { b }, 0);
        }
        NodePtr joined = concat(a->children.back(), b);
        std::vector<NodePtr> left(a->children.begin(), a->children.end() - 1);
        if (joined->height + 1 == ha)
            return merge_children(std::move(left), { joined }, 0);
        return merge_children(std::move(left), joined->children, 0);
    }
    if (is_ok_child(*a) && is_ok_child(*b))
        return make_internal({ a, b });
    if (ha == 0)
        return merge_leaves(a, b);
    return merge_children(a->children, b->children, 0);
}

std::pair<NodePtr, NodePtr> split(const NodePtr& node, std::uint64_t at)
{
    if (!node || at == 0)
        return { nullptr, node };
    if (at >= node->summary.bytes)
        return { node, nullptr };
    if (node->height == 0)
        return { make_leaf_of(node->text.substr(0, at), {}, {}), make_leaf_of(node->text.substr(at), {}, {}) };
    auto const& children = node->children;
    std::uint64_t start = 0;
    std::size_t i = 0;
    while (start + node->sums[i].bytes <= at) {
        start += node->sums[i].bytes;
        ++i;
    }
    auto [left, right] = split(children[i], at - start);
    auto index = static_cast<std::ptrdiff_t>(i);
    return { concat(node_of(children.begin(), children.begin() + index), left),
             concat(right, node_of(children.begin() + index + 1, children.end())) };
}

// The edit of one chunk in place, the common case of typing: a new chunk and new
// copies of its ancestors, nothing split or joined. None when the edit reaches past
// one chunk, or the chunk would grow too long or become empty.
NodePtr edit_within_chunk(const NodePtr& node, std::uint64_t from, std::uint64_t to, std::string_view insert)
{
    if (node->height == 0) {
        std::uint64_t size = node->text.size() - (to - from) + insert.size();
        if (size == 0 || size > MaxLeaf + 3)
            return nullptr;
        return make_leaf_of(node->text.substr(0, from), insert, node->text.substr(to));
    }
    auto const& children = node->children;
    std::uint64_t start = 0;
    std::size_t i = 0;
    for (; i + 1 < children.size(); ++i) {
        std::uint64_t end = start + node->sums[i].bytes;
        if (from < end || (from == end && to == from && insert.empty()))
            break;
        start = end;
    }
    if (to > start + node->sums[i].bytes)
        return nullptr;
    NodePtr child = edit_within_chunk(children[i], from - start, to - start, insert);
    if (!child)
        return nullptr;
    auto copy = std::make_shared<Node>();
    copy->height = node->height;
    copy->children = children;
    copy->sums = node->sums;
    copy->sums[i] = child->summary;
    copy->children[i] = std::move(child);
    for (auto const& sum : copy->sums)
        copy->summary += sum;
    return copy;
}

NodePtr build_levels(std::vector<NodePtr> level)
{
    std::erase(level, nullptr);
    while (level.size() > 1) {
        std::size_t groups = (level.size() + MaxChildren - 1) / MaxChildren;
        std::vector<NodePtr> parents;
        parents.reserve(groups);
        std::size_t at = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            std::size_t size = (level.size() - at) / (groups - g);
            auto first = level.begin() + static_cast<std::ptrdiff_t>(at);
            parents.push_back(node_of(first, first + static_cast<std::ptrdiff_t>(size)));
            at += size;
        }
        level = std::move(parents);
    }
    return level.empty() ? nullptr : level.front();
}

NodePtr build_from_text(std::string_view text)
{
    if (text.empty())
        return nullptr;
    std::vector<NodePtr> leaves;
    cut_into_leaves(text, leaves);
    return build_levels(std::move(leaves));
}

// Finds the leaf holding a position measured in one unit: the summary of everything
// before the leaf, and the leaf. `measure` reads the unit from a summary.
template<typename Measure>
std::pair<TextSummary, const Node*> find_leaf(const Node* node, std::uint64_t target, Measure measure)
{
    TextSummary before;
    while (node->height > 0) {
        auto const& children = node->children;
        std::size_t i = 0;
        for (; i + 1 < children.size(); ++i) {
            TextSummary next = before + node->sums[i];
            if (measure(next) > target)
                break;
            before = next;
        }
        node = children[i].get();
    }
    return { before, node };
}

struct Decoded {
    char32_t scalar;
    std::size_t length;
};

Decoded decode_at(std::string_view s, std::size_t at)
{
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = b(at);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    length = std::min(length, s.size() - at);
    char32_t c = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (b(at + k) & 0x3F);
    return { c, length };
}

}

Rope::Node::~Node()
{
    if (pooled)
        chunk_pool().give(pooled);
}

Rope::Rope(std::string_view utf8)
    : m_root(build_from_text(utf8))
{
}

const TextSummary& Rope::summary() const
{
    static const TextSummary empty;
    return m_root ? m_root->summary : empty;
}

unsigned Rope::height() const { return m_root ? m_root->height : 0; }

TextSummary Rope::summary_before_byte(std::uint64_t byte) const
{
    if (!m_root)
        return {};
    if (byte >= byte_length())
        return summary();
    auto [before, leaf] = find_leaf(m_root.get(), byte, [](const TextSummary& s) { return s.bytes; });
    std::size_t inside = char_boundary_at_or_before(leaf->text, byte - before.bytes);
    return before + summarize_text(std::string_view(leaf->text).substr(0, inside));
}

std::uint64_t Rope::utf16_to_byte(std::uint64_t utf16) const
{
    if (!m_root || utf16 >= utf16_length())
        return byte_length();
    auto [before, leaf] = find_leaf(m_root.get(), utf16, [](const TextSummary& s) { return s.utf16; });
    std::string_view text = leaf->text;
    std::uint64_t units = before.utf16;
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of ASCII, one unit a byte, eight at a time.
        if (at + 8 <= text.size() && units + 8 <= utf16) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            if (!(word & 0x8080808080808080ull)) {
                at += 8;
                units += 8;
                continue;
            }
        }
        auto c = decode_at(text, at);
        std::uint64_t width = c.scalar > 0xFFFF ? 2 : 1;
        if (units + width > utf16)
            break;
        units += width;
        at += c.length;
    }
    return before.bytes + at;
}

std::uint64_t Rope::char_to_byte(std::uint64_t index) const
{
    if (!m_root || index >= char_length())
        return byte_length();
    auto [before, leaf] = find_leaf(m_root.get(), index, [](const TextSummary& s) { return s.chars; });
    std::string_view text = leaf->text;
    std::uint64_t chars = before.chars;
    std::size_t at = 0;
    while (at < text.size() && chars < index) {
        ++at;
        while (at < text.size() && is_continuation(static_cast<unsigned char>(text[at])))
            ++at;
        ++chars;
    }
    return before.bytes + at;
}

std::uint64_t Rope::line_to_byte(std::uint64_t line) const
{
    if (line == 0 || !m_root)
        return 0;
    if (line > summary().breaks)
        return byte_length();
    // The leaf where the count of breaks reaches `line`.
    const Node* node = m_root.get();
    TextSummary before;
    while (node->height > 0) {
        auto const& children = node->children;
        std::size_t i = 0;
        for (; i + 1 < children.size(); ++i) {
            TextSummary next = before + node->sums[i];
            if (next.breaks >= line)
                break;
            before = next;
        }
        node = children[i].get();
    }
    std::string_view text = node->text;
    std::uint64_t breaks = before.breaks;
    bool after_cr = before.ends_with_cr;
    std::size_t at = 0;
    while (at < text.size()) {
        auto c = decode_at(text, at);
        at += c.length;
        bool counts = is_line_break(c.scalar) && !(c.scalar == '\n' && after_cr);
        after_cr = c.scalar == '\r';
        if (counts && ++breaks == line)
            break;
    }
    std::uint64_t result = before.bytes + at;
    // A CR whose LF opens the next chunk: the line begins after the pair.
    if (after_cr && result < byte_length() && byte_at(result) == '\n')
        ++result;
    return result;
}

unsigned char Rope::byte_at(std::uint64_t byte) const
{
    auto [before, leaf] = find_leaf(m_root.get(), byte, [](const TextSummary& s) { return s.bytes; });
    return static_cast<unsigned char>(leaf->text[byte - before.bytes]);
}

std::uint64_t Rope::floor_to_char(std::uint64_t byte) const
{
    if (byte >= byte_length())
        return byte_length();
    auto [before, leaf] = find_leaf(m_root.get(), byte, [](const TextSummary& s) { return s.bytes; });
    return before.bytes + char_boundary_at_or_before(leaf->text, byte - before.bytes);
}

void Rope::replace_bytes(std::uint64_t from, std::uint64_t to, std::string_view utf8)
{
    from = floor_to_char(from);
    to = std::max(from, floor_to_char(to));
    if (from == to && utf8.empty())
        return;
    if (m_root) {
        if (auto edited = edit_within_chunk(m_root, from, to, utf8)) {
            m_root = std::move(edited);
            return;
        }
    }
    auto [left, rest] = split(m_root, from);
    auto [removed, right] = split(rest, to - from);
    m_root = concat(concat(left, build_from_text(utf8)), right);
}

void Rope::replace_utf16(std::uint64_t from, std::uint64_t to, std::string_view utf8)
{
    std::uint64_t start = utf16_to_byte(from);
    std::uint64_t end = std::max(start, utf16_to_byte(to));
    replace_bytes(start, end, utf8);
}

Rope Rope::slice(std::uint64_t from, std::uint64_t to) const
{
    from = floor_to_char(from);
    to = std::max(from, floor_to_char(to));
    auto [left, rest] = split(m_root, from);
    auto [middle, right] = split(rest, to - from);
    return Rope(middle);
}

std::string Rope::to_string() const { return substring(0, byte_length()); }

std::string Rope::substring(std::uint64_t from, std::uint64_t to) const
{
    std::string out;
    if (to > from)
        out.reserve(std::min<std::uint64_t>(to, byte_length()) - std::min(from, to));
    for_each_piece(from, to, [&](std::string_view piece) { out.append(piece); });
    return out;
}

void Rope::Builder::append(std::string_view utf8)
{
    // Whole chunks are cut straight from the piece; at most one chunk's worth waits
    // in `m_pending`, so a large piece is copied once, into its chunks.
    if (!m_pending.empty()) {
        std::size_t take = MaxLeaf > m_pending.size() ? MaxLeaf - m_pending.size() : 0;
        if (utf8.size() <= take) {
            m_pending.append(utf8);
            return;
        }
        while (take < utf8.size() && is_continuation(static_cast<unsigned char>(utf8[take])))
            ++take;
        m_pending.append(utf8.substr(0, take));
        utf8.remove_prefix(take);
        m_leaves.push_back(make_leaf_in(m_block, m_pending));
        m_pending.clear();
    }
    while (utf8.size() > MaxLeaf) {
        std::size_t cut = char_boundary_at_or_before(utf8, MaxLeaf);
        if (cut == 0)
            cut = MaxLeaf;
        m_leaves.push_back(make_leaf_in(m_block, utf8.substr(0, cut)));
        utf8.remove_prefix(cut);
    }
    m_pending.assign(utf8);
}

void Rope::Builder::cut_chunks(bool)
{
    if (!m_pending.empty())
        m_leaves.push_back(make_leaf_in(m_block, m_pending));
    m_pending.clear();
}

Rope Rope::Builder::finish()
{
    cut_chunks(true);
    m_pending.clear();
    m_block.reset();
    return Rope(build_levels(std::move(m_leaves)));
}

}

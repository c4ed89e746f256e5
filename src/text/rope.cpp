#include "text/rope.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <span>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavelu::text {

namespace {

constexpr std::size_t HugePageSize = 2 << 20;

// A mapping of `size` bytes; one of at least a huge page starts on a huge page's
// boundary and is advised to be made of them, so that the whole huge pages it holds
// are one entry each in the address cache (a partial one at its end stays in small
// pages and takes no more memory than it is given).
char* map_slots(std::size_t size)
{
    bool huge = size >= HugePageSize;
    std::size_t mapped = huge ? size + HugePageSize : size;
    void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    if (!huge)
        return static_cast<char*>(memory);
    auto start = reinterpret_cast<std::uintptr_t>(memory);
    auto aligned = (start + HugePageSize - 1) & ~(HugePageSize - 1);
    if (aligned > start)
        ::munmap(memory, aligned - start);
    if (std::size_t after = start + mapped - (aligned + size))
        ::munmap(reinterpret_cast<void*>(aligned + size), after);
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

}

ChunkBlock* ChunkBlock::create(std::size_t slots)
{
    slots = std::max<std::size_t>(slots, 1);
    return new ChunkBlock(map_slots(slots * SlotSize), slots);
}

ChunkBlock::~ChunkBlock() { ::munmap(m_data, m_slots * SlotSize); }

void ChunkBlock::release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

namespace {

// Chunks made by edits take their bytes from a pool of equal buffers carved from
// large blocks of memory: taking them one by one from the general allocator costs a
// page fault each. Freed buffers are kept for the next edits.
constexpr std::size_t PooledSize = 4096 + 64;
// Room left before a pooled chunk's bytes, when the buffer has it.
constexpr std::size_t PooledFront = 32;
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

// Nodes come from blocks of one huge page each: a text of hundreds of MiB has tens
// of thousands of nodes, which from the general allocator spread over as many small
// pages, so that every walk to a chunk missed the address cache at each of its lower
// levels. The first block is small and of plain pages, so that short texts keep a
// small process. A freed node is kept for the next one of its kind. Under
// AddressSanitizer the general allocator serves, so that a node used after it is
// freed is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define KAVELU_PLAIN_NODES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVELU_PLAIN_NODES 1
#endif
#endif

enum class NodeKind { Leaf, Branch };

#if !defined(KAVELU_PLAIN_NODES)
constexpr std::size_t NodeBlockSize = 2 << 20;
constexpr std::size_t FirstNodeBlockSize = 64 << 10;

// Each kind's size rounded to whole cache lines, so that a chunk's node is one line
// and a branch starts on one.
constexpr std::size_t node_size(NodeKind kind) { return ((kind == NodeKind::Leaf ? sizeof(Rope::Leaf) : sizeof(Rope::Branch)) + 63) / 64 * 64; }

class NodeArena {
public:
    void* take(NodeKind kind)
    {
        std::lock_guard guard(m_lock);
        FreeNode*& free = m_free[static_cast<int>(kind)];
        if (free) {
            void* node = free;
            free = free->next;
            return node;
        }
        std::size_t size = node_size(kind);
        if (m_left < size) {
            // The rest of the block goes to the free list of chunks' nodes, the smaller kind.
            for (; m_left >= node_size(NodeKind::Leaf); m_left -= node_size(NodeKind::Leaf), m_next += node_size(NodeKind::Leaf))
                m_free[0] = ::new (m_next) FreeNode { m_free[0] };
            bool first = m_next == nullptr;
            m_next = static_cast<char*>(first ? plain_block() : huge_page_block());
            m_left = first ? FirstNodeBlockSize : NodeBlockSize;
        }
        void* node = m_next;
        m_next += size;
        m_left -= size;
        return node;
    }
    void give(void* node, NodeKind kind)
    {
        std::lock_guard guard(m_lock);
        FreeNode*& free = m_free[static_cast<int>(kind)];
        free = ::new (node) FreeNode { free };
    }

private:
    struct FreeNode {
        FreeNode* next;
    };

    static void* plain_block()
    {
        void* memory = ::mmap(nullptr, FirstNodeBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        return memory;
    }

    // A block aligned to its size, so that it can be one huge page.
    static void* huge_page_block()
    {
        void* memory = ::mmap(nullptr, 2 * NodeBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        auto start = reinterpret_cast<std::uintptr_t>(memory);
        auto aligned = (start + NodeBlockSize - 1) & ~(NodeBlockSize - 1);
        if (aligned > start)
            ::munmap(memory, aligned - start);
        if (std::size_t after = start + 2 * NodeBlockSize - (aligned + NodeBlockSize))
            ::munmap(reinterpret_cast<void*>(aligned + NodeBlockSize), after);
        ::madvise(reinterpret_cast<void*>(aligned), NodeBlockSize, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }

    std::mutex m_lock;
    FreeNode* m_free[2] = {};
    char* m_next = nullptr;
    std::size_t m_left = 0;
};

NodeArena& node_arena()
{
    static NodeArena* arena = new NodeArena; // outlives every rope, even static ones
    return *arena;
}
#endif

void* take_node([[maybe_unused]] NodeKind kind, [[maybe_unused]] std::size_t size)
{
#if defined(KAVELU_PLAIN_NODES)
    return ::operator new(size);
#else
    assert(size <= node_size(kind));
    return node_arena().take(kind);
#endif
}

void give_node(void* node, [[maybe_unused]] NodeKind kind, [[maybe_unused]] std::size_t size)
{
#if defined(KAVELU_PLAIN_NODES)
    ::operator delete(node);
#else
    node_arena().give(node, kind);
#endif
}

using Node = Rope::Node;
using Leaf = Rope::Leaf;
using Branch = Rope::Branch;
using NodeRef = Rope::NodeRef;

// Chunks of a few KiB keep the tree shallow for texts of hundreds of MiB while an
// edit moves little; children per node between MinChildren and MaxChildren. A chunk
// cut from a text holds at most MaxLeaf bytes and may grow by edits in place up to
// the room of its buffer.
constexpr std::size_t MaxLeaf = 4096;
constexpr std::size_t MinLeaf = 1024;
constexpr std::size_t MaxChildren = Branch::MaxChildren;
constexpr std::size_t MinChildren = 4;
// Deeper than any tree of 16-way nodes over a 64-bit length.
constexpr int MaxDepth = 40;
// Inserted texts longer than this go into slot blocks, whose memory goes back to the
// system with the text, rather than into the pool, which keeps what it was given.
constexpr std::size_t PooledInsertLimit = 64 << 10;
// A builder's first block is small, so a short text takes little memory; each next
// block doubles, up to eight MiB.
constexpr std::size_t FirstBuilderSlots = 16;
constexpr std::size_t MostBuilderSlots = 2048;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The largest cut at or below `at` that falls between characters.
std::size_t char_boundary_at_or_before(std::string_view s, std::size_t at)
{
    while (at > 0 && at < s.size() && is_continuation(static_cast<unsigned char>(s[at])))
        --at;
    return at;
}

const Leaf& leaf_of(const Node& node) { return static_cast<const Leaf&>(node); }
const Branch& branch_of(const Node& node) { return static_cast<const Branch&>(node); }
std::span<const NodeRef> children_of(const Node& node) { return { branch_of(node).children, branch_of(node).count }; }

// A chunk in a pooled buffer holding up to three parts, with its measures given or
// taken from the bytes.
NodeRef pooled_leaf(std::string_view a, std::string_view b, std::string_view c, const TextSummary* summary = nullptr)
{
    std::size_t size = a.size() + b.size() + c.size();
    if (size == 0)
        return {};
    assert(size <= PooledSize);
    auto* leaf = new Leaf;
    NodeRef ref(leaf);
    leaf->front = static_cast<std::uint32_t>(std::min(PooledFront, PooledSize - size));
    leaf->bytes = chunk_pool().take() + leaf->front;
    leaf->capacity = static_cast<std::uint32_t>(PooledSize - leaf->front);
    char* at = leaf->bytes;
    for (std::string_view part : { a, b, c }) {
        if (!part.empty())
            std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    leaf->summary = summary ? *summary : summarize_text(std::string_view(leaf->bytes, size));
    return ref;
}

NodeRef pooled_leaf(std::string_view text) { return pooled_leaf(text, {}, {}); }

NodeRef slot_leaf(ChunkBlock& block, std::size_t slot, Rope::SlotText text)
{
    auto* leaf = new Leaf;
    NodeRef ref(leaf);
    block.retain();
    leaf->block = &block;
    leaf->bytes = block.slot(slot) + text.offset;
    leaf->capacity = static_cast<std::uint32_t>(ChunkBlock::SlotSize - text.offset);
    leaf->front = text.offset;
    leaf->summary = summarize_text(std::string_view(leaf->bytes, text.length));
    return ref;
}

NodeRef make_branch(std::span<const NodeRef> children)
{
    assert(children.size() >= 2 && children.size() <= MaxChildren);
    auto* branch = new Branch;
    NodeRef ref(branch);
    branch->height = static_cast<std::uint16_t>(children.front()->height + 1);
    branch->count = static_cast<std::uint16_t>(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        branch->children[i] = children[i];
        branch->sums[i] = children[i]->summary;
        branch->summary += branch->sums[i];
        if (branch->height == 1)
            branch->chunk_bytes[i] = leaf_of(*children[i]).bytes;
    }
    return ref;
}

NodeRef copy_branch(const Branch& from)
{
    auto* branch = new Branch;
    NodeRef ref(branch);
    branch->height = from.height;
    branch->count = from.count;
    branch->summary = from.summary;
    for (std::size_t i = 0; i < from.count; ++i) {
        branch->children[i] = from.children[i];
        branch->sums[i] = from.sums[i];
        branch->chunk_bytes[i] = from.chunk_bytes[i];
    }
    return ref;
}

// A node holding a run of siblings: nothing, the one sibling itself, or a new parent.
NodeRef node_of(std::span<const NodeRef> run)
{
    if (run.empty())
        return {};
    if (run.size() == 1)
        return run.front();
    return make_branch(run);
}

bool is_ok_child(const Node& node)
{
    return node.height == 0 ? node.summary.bytes >= MinLeaf : node.count >= MinChildren;
}

// Splits a text too long for one chunk into chunks of nearly equal size.
void cut_into_leaves(std::string_view text, std::vector<NodeRef>& out)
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
        out.push_back(pooled_leaf(text.substr(at, cut - at)));
        at = cut;
    }
    if (at < text.size())
        out.push_back(pooled_leaf(text.substr(at)));
}

NodeRef merge_leaves(const NodeRef& a, const NodeRef& b)
{
    auto ta = leaf_of(*a).text(), tb = leaf_of(*b).text();
    if (ta.size() + tb.size() <= MaxLeaf)
        return pooled_leaf(ta, tb, {});
    if (is_ok_child(*a) && is_ok_child(*b)) {
        NodeRef pair[] = { a, b };
        return make_branch(pair);
    }
    std::string joined = std::string(ta).append(tb);
    std::vector<NodeRef> leaves;
    cut_into_leaves(joined, leaves);
    return leaves.size() == 1 ? leaves.front() : make_branch(leaves);
}

NodeRef merge_children(std::vector<NodeRef> first, std::span<const NodeRef> second)
{
    first.insert(first.end(), second.begin(), second.end());
    if (first.size() <= MaxChildren)
        return make_branch(first);
    std::span<const NodeRef> all(first);
    auto middle = first.size() / 2;
    NodeRef halves[] = { node_of(all.first(middle)), node_of(all.subspan(middle)) };
    return make_branch(halves);
}

std::vector<NodeRef> children_vector(const Node& node)
{
    auto children = children_of(node);
    return { children.begin(), children.end() };
}

NodeRef concat(const NodeRef& a, const NodeRef& b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    unsigned ha = a->height, hb = b->height;
    if (ha < hb) {
        auto right = children_of(*b);
        if (ha + 1 == hb && is_ok_child(*a))
            return merge_children({ a }, right);
        NodeRef joined = concat(a, right.front());
        if (joined->height + 1u == hb)
            return merge_children({ joined }, right.subspan(1));
        return merge_children(children_vector(*joined), right.subspan(1));
    }
    if (ha > hb) {
        auto left_children = children_of(*a);
        if (hb + 1 == ha && is_ok_child(*b)) {
            NodeRef single[] = { b };
            return merge_children(children_vector(*a), single);
        }
        NodeRef joined = concat(left_children.back(), b);
        std::vector<NodeRef> left(left_children.begin(), left_children.end() - 1);
        if (joined->height + 1u == ha) {
            NodeRef single[] = { joined };
            return merge_children(std::move(left), single);
        }
        return merge_children(std::move(left), children_of(*joined));
    }
    if (is_ok_child(*a) && is_ok_child(*b)) {
        NodeRef pair[] = { a, b };
        return make_branch(pair);
    }
    if (ha == 0)
        return merge_leaves(a, b);
    return merge_children(children_vector(*a), children_of(*b));
}

std::pair<NodeRef, NodeRef> split(const NodeRef& node, std::uint64_t at)
{
    if (!node || at == 0)
        return { NodeRef(), node };
    if (at >= node->summary.bytes)
        return { node, NodeRef() };
    if (node->height == 0) {
        auto text = leaf_of(*node).text();
        return { pooled_leaf(text.substr(0, at)), pooled_leaf(text.substr(at)) };
    }
    auto const& branch = branch_of(*node);
    auto children = children_of(*node);
    std::uint64_t start = 0;
    std::size_t i = 0;
    while (start + branch.sums[i].bytes <= at) {
        start += branch.sums[i].bytes;
        ++i;
    }
    auto [left, right] = split(children[i], at - start);
    return { concat(node_of(children.first(i)), left), concat(right, node_of(children.subspan(i + 1))) };
}

NodeRef build_levels(std::vector<NodeRef> level)
{
    std::erase_if(level, [](const NodeRef& node) { return !node; });
    while (level.size() > 1) {
        std::size_t groups = (level.size() + MaxChildren - 1) / MaxChildren;
        std::vector<NodeRef> parents;
        parents.reserve(groups);
        std::span<const NodeRef> all(level);
        std::size_t at = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            std::size_t size = (level.size() - at) / (groups - g);
            parents.push_back(node_of(all.subspan(at, size)));
            at += size;
        }
        level = std::move(parents);
    }
    return level.empty() ? NodeRef() : level.front();
}

// A chunk's text and measures, as its parent holds them (or the chunk itself, when
// it is the whole tree): reading them never visits the chunk's own node.
struct ChunkView {
    std::string_view text;
    const TextSummary* summary;
};

ChunkView chunk_view(const Branch& parent, std::size_t i) { return { parent.chunk_text(i), &parent.sums[i] }; }
ChunkView chunk_view(const Leaf& leaf) { return { leaf.text(), &leaf.summary }; }

// Finds the chunk holding a position measured in one unit: the summary of everything
// before the chunk, and the chunk. `measure` reads the unit from a summary.
template<typename Measure>
std::pair<TextSummary, ChunkView> find_leaf(const Node* node, std::uint64_t target, Measure measure)
{
    TextSummary before;
    if (node->height == 0)
        return { before, chunk_view(leaf_of(*node)) };
    while (true) {
        auto const& branch = branch_of(*node);
        std::size_t i = 0;
        for (; i + 1 < branch.count; ++i) {
            TextSummary next = before + branch.sums[i];
            if (measure(next) > target)
                break;
            before = next;
        }
        if (branch.height == 1)
            return { before, chunk_view(branch, i) };
        node = branch.children[i].get();
    }
}

// The chunk holding a position measured in the unit `Unit` of a summary, with the
// bytes and the units before it. Adds up only those two numbers, not whole
// summaries: every edit asks this several times, once a level of the tree.
struct LeafAt {
    ChunkView chunk;
    std::uint64_t bytes_before;
    std::uint64_t units_before;
    /// The child taken at each level from the root, four bits a level, the root's
    /// lowest; `depth` levels, or -1 when the tree is too deep for the path to hold.
    std::uint64_t path = 0;
    int depth = 0;
};

// Levels a path of LeafAt holds: sixteen children need four bits each.
constexpr int PathLevels = 16;
static_assert(Branch::MaxChildren <= 16);

template<std::uint64_t TextSummary::*Unit>
LeafAt find_leaf_by(const Node* node, std::uint64_t target)
{
    std::uint64_t bytes = 0, units = 0, path = 0;
    if (node->height == 0)
        return { chunk_view(leaf_of(*node)), 0, 0 };
    for (int depth = 0;; ++depth) {
        auto const& branch = branch_of(*node);
        std::size_t i = 0;
        for (; i + 1 < branch.count; ++i) {
            std::uint64_t next = units + branch.sums[i].*Unit;
            if (next > target)
                break;
            units = next;
            bytes += branch.sums[i].bytes;
        }
        if (depth < PathLevels)
            path |= static_cast<std::uint64_t>(i) << (4 * depth);
        if (branch.height == 1) {
            // The chunk's own node is not read here, but an edit at this position
            // reads it next: its miss of the cache then overlaps the scan of the bytes.
            __builtin_prefetch(branch.children[i].get());
            return { chunk_view(branch, i), bytes, units, path, depth < PathLevels ? depth + 1 : -1 };
        }
        node = branch.children[i].get();
    }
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

// Characters (lead bytes) and UTF-16 units of sixteen bytes, counted by their lead
// bytes: a character cut at the block's end counts in the block holding its lead.
struct BlockCount {
    unsigned chars;
    unsigned units;
};

// The bits set in a sixteen-bit mask, without the library call a plain x86-64 build
// makes of a population count.
constexpr unsigned bits_set16(unsigned mask)
{
    mask = mask - ((mask >> 1) & 0x5555);
    mask = (mask & 0x3333) + ((mask >> 2) & 0x3333);
    mask = (mask + (mask >> 4)) & 0x0F0F;
    return (mask + (mask >> 8)) & 0x1F;
}

BlockCount count_block(const char* p)
{
#if defined(__SSE2__)
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned continuations = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xC0))),
                                                              _mm_set1_epi8(static_cast<char>(0x80))));
    // As signed bytes, 0xF0-0xFF are -16 to -1.
    unsigned four = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(0xEF))),
                                                    _mm_cmplt_epi8(x, _mm_setzero_si128())));
    unsigned chars = 16 - bits_set16(continuations);
    return { chars, chars + (four ? bits_set16(four) : 0) };
#else
    unsigned chars = 0, units = 0;
    for (int k = 0; k < 16; ++k) {
        auto c = static_cast<unsigned char>(p[k]);
        chars += !is_continuation(c);
        units += !is_continuation(c) + (c >= 0xF0);
    }
    return { chars, units };
#endif
}

// Asks for the lines of [from, to) of a chunk at once: a scan over a chunk that has
// gone cold in a large text then waits for memory about once instead of once a line.
void prefetch_bytes(const char* from, const char* to)
{
    for (const char* p = from; p < to; p += 64)
        __builtin_prefetch(p);
}

unsigned width_of_lead(unsigned char lead, bool by_units) { return by_units && lead >= 0xF0 ? 2 : 1; }

// The offset in a chunk of the last character boundary with at most `wanted` UTF-16
// units (`ByUnits`) or characters before it, counted as the chunk's measures count
// them: by lead bytes, four-byte ones two units. Scans from the nearer end, sixteen
// bytes a step.
template<bool ByUnits>
std::size_t offset_in_chunk(std::string_view text, const TextSummary& whole, std::uint64_t wanted)
{
    std::size_t n = text.size();
    std::uint64_t total = ByUnits ? whole.utf16 : whole.chars;
    // One byte a unit: nothing but ASCII.
    if (total == n)
        return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, n));
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t estimate = total ? static_cast<std::size_t>(wanted * n / total) : 0;
    if (wanted * 2 <= total) {
        prefetch_bytes(text.data(), text.data() + std::min(n, estimate + 256));
        std::size_t at = 0;
        std::uint64_t count = 0;
        while (at + 16 <= n) {
            auto block = count_block(text.data() + at);
            std::uint64_t next = count + (ByUnits ? block.units : block.chars);
            if (next > wanted)
                break;
            count = next;
            at += 16;
        }
        if (at > 0 && at < n && is_continuation(byte(at))) {
            // The character cut at the block's end was counted with its lead: give it back.
            std::size_t lead = char_boundary_at_or_before(text, at);
            count -= width_of_lead(byte(lead), ByUnits);
            at = lead;
        }
        while (at < n) {
            unsigned width = width_of_lead(byte(at), ByUnits);
            if (count + width > wanted)
                break;
            count += width;
            ++at;
            while (at < n && is_continuation(byte(at)))
                ++at;
        }
        return at;
    }
    prefetch_bytes(text.data() + (estimate > 256 ? estimate - 256 : 0), text.data() + n);
    std::size_t at = n;
    std::uint64_t count = total;
    while (at >= 16) {
        auto block = count_block(text.data() + at - 16);
        std::uint64_t before = count - (ByUnits ? block.units : block.chars);
        if (before <= wanted)
            break;
        count = before;
        at -= 16;
    }
    // A character cut here was counted with its lead, before: the next boundary has
    // the same count.
    while (at < n && is_continuation(byte(at)))
        ++at;
    while (count > wanted && at > 0) {
        std::size_t lead = at - 1;
        while (lead > 0 && is_continuation(byte(lead)))
            --lead;
        count -= std::min<std::uint64_t>(count, width_of_lead(byte(lead), ByUnits));
        at = lead;
    }
    return at;
}

// The measures of a chunk's first `inside` bytes (a character boundary), read from
// the nearer end.
TextSummary summary_of_head(std::string_view text, const TextSummary& whole, std::size_t inside)
{
    std::size_t n = text.size();
    if (inside >= n)
        return whole;
    if (inside * 2 <= n) {
        prefetch_bytes(text.data(), text.data() + inside);
        return summarize_text(text.substr(0, inside));
    }
    prefetch_bytes(text.data() + inside, text.data() + n);
    TextSummary tail = summarize_text(text.substr(inside));
    TextSummary head;
    head.bytes = whole.bytes - tail.bytes;
    head.chars = whole.chars - tail.chars;
    head.utf16 = whole.utf16 - tail.utf16;
    head.breaks = whole.breaks - tail.breaks + (text[inside - 1] == '\r' && text[inside] == '\n' ? 1 : 0);
    head.starts_with_lf = text[0] == '\n';
    head.ends_with_cr = text[inside - 1] == '\r';
    return head;
}

int cr_lf_join(std::string_view left, std::string_view right)
{
    return !left.empty() && !right.empty() && left.back() == '\r' && right.front() == '\n' ? 1 : 0;
}

// The measures of a chunk after [at, end) of its text is replaced by `insert`, from
// its measures before and the bytes around the change: the cost follows the change,
// not the chunk. The result must not be empty.
TextSummary edited_summary(const TextSummary& old, std::string_view text, std::size_t at, std::size_t end, std::string_view insert)
{
    std::string_view before = text.substr(0, at), removed = text.substr(at, end - at), after = text.substr(end);
    TextSummary gone = summarize_text(removed), added = summarize_text(insert);
    // The breaks of the two parts that stay, as if they stood apart.
    std::int64_t kept = static_cast<std::int64_t>(old.breaks);
    if (removed.empty())
        kept += cr_lf_join(before, after);
    else
        kept += cr_lf_join(before, removed) + cr_lf_join(removed, after) - static_cast<std::int64_t>(gone.breaks);
    std::int64_t breaks = insert.empty() ? kept - cr_lf_join(before, after)
                                         : kept + static_cast<std::int64_t>(added.breaks) - cr_lf_join(before, insert) - cr_lf_join(insert, after);
    TextSummary summary;
    summary.bytes = old.bytes - gone.bytes + added.bytes;
    summary.chars = old.chars - gone.chars + added.chars;
    summary.utf16 = old.utf16 - gone.utf16 + added.utf16;
    summary.breaks = static_cast<std::uint64_t>(breaks);
    // The chunk's first and last bytes are read only when the change reaches them:
    // in a large text they are lines of memory the edit would not touch otherwise.
    summary.starts_with_lf = !before.empty() ? old.starts_with_lf : (!insert.empty() ? insert.front() : after.front()) == '\n';
    summary.ends_with_cr = !after.empty() ? old.ends_with_cr : (!insert.empty() ? insert.back() : before.back()) == '\r';
    return summary;
}

// A branch's measures after child `i` changed from `old` to what `sums[i]` now holds:
// only the changed child and the joins with its neighbours are read.
TextSummary with_child_changed(const Branch& branch, std::size_t i, const TextSummary& old)
{
    const TextSummary& now = branch.sums[i];
    TextSummary summary = branch.summary;
    summary.bytes = summary.bytes - old.bytes + now.bytes;
    summary.chars = summary.chars - old.chars + now.chars;
    summary.utf16 = summary.utf16 - old.utf16 + now.utf16;
    std::int64_t breaks = static_cast<std::int64_t>(summary.breaks) - static_cast<std::int64_t>(old.breaks) + static_cast<std::int64_t>(now.breaks);
    if (i > 0 && branch.sums[i - 1].ends_with_cr)
        breaks += static_cast<int>(old.starts_with_lf) - static_cast<int>(now.starts_with_lf);
    if (i + 1 < branch.count && branch.sums[i + 1].starts_with_lf)
        breaks += static_cast<int>(old.ends_with_cr) - static_cast<int>(now.ends_with_cr);
    summary.breaks = static_cast<std::uint64_t>(breaks);
    if (i == 0)
        summary.starts_with_lf = now.starts_with_lf;
    if (i + 1 == branch.count)
        summary.ends_with_cr = now.ends_with_cr;
    return summary;
}

bool check_node(const Node& node)
{
    if (node.height == 0) {
        auto const& leaf = leaf_of(node);
        auto text = leaf.text();
        return leaf.bytes && !text.empty() && text.size() <= leaf.capacity && !is_continuation(static_cast<unsigned char>(text.front()))
            && summarize_text(text) == leaf.summary;
    }
    auto const& branch = branch_of(node);
    if (branch.count < 2 || branch.count > MaxChildren)
        return false;
    TextSummary total;
    for (std::size_t i = 0; i < branch.count; ++i) {
        auto const& child = *branch.children[i];
        if (child.height + 1 != branch.height || !(branch.sums[i] == child.summary) || !check_node(child))
            return false;
        if (branch.chunk_bytes[i] != (child.height == 0 ? leaf_of(child).bytes : nullptr))
            return false;
        total += branch.sums[i];
    }
    return total == branch.summary;
}

}

void* Rope::Leaf::operator new(std::size_t size) { return take_node(NodeKind::Leaf, size); }
void Rope::Leaf::operator delete(void* node, std::size_t size) { give_node(node, NodeKind::Leaf, size); }
void* Rope::Branch::operator new(std::size_t size) { return take_node(NodeKind::Branch, size); }
void Rope::Branch::operator delete(void* node, std::size_t size) { give_node(node, NodeKind::Branch, size); }

void Rope::NodeRef::release(Node* node)
{
    if (node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (node->height == 0) {
        auto* leaf = static_cast<Leaf*>(node);
        if (leaf->block)
            leaf->block->release();
        else if (leaf->bytes)
            chunk_pool().give(leaf->bytes - leaf->front);
        delete leaf;
    } else {
        delete static_cast<Branch*>(node);
    }
}


Rope::NodeRef Rope::build_from_text(std::string_view text)
{
    if (text.empty())
        return {};
    if (text.size() > PooledInsertLimit) {
        Builder builder;
        builder.append(text);
        return std::move(builder.finish().m_root);
    }
    std::vector<NodeRef> leaves;
    cut_into_leaves(text, leaves);
    return build_levels(std::move(leaves));
}

Rope::Rope(std::string_view utf8)
    : m_root(build_from_text(utf8))
{
}

std::vector<Rope::NodeRef> Rope::chunks_in_slots(ChunkBlock& block, std::size_t first, std::span<const SlotText> texts)
{
    std::vector<NodeRef> leaves;
    leaves.reserve(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (texts[k].length > 0)
            leaves.push_back(slot_leaf(block, first + k, texts[k]));
    }
    return leaves;
}

Rope Rope::from_chunks(std::vector<std::vector<NodeRef>> parts)
{
    std::size_t total = 0;
    for (auto const& part : parts)
        total += part.size();
    std::vector<NodeRef> leaves;
    leaves.reserve(total);
    for (auto& part : parts)
        std::move(part.begin(), part.end(), std::back_inserter(leaves));
    return Rope(build_levels(std::move(leaves)));
}

const TextSummary& Rope::summary() const
{
    static const TextSummary empty;
    return m_root ? m_root->summary : empty;
}

unsigned Rope::height() const { return m_root ? m_root->height : 0; }

bool Rope::structure_holds() const { return !m_root || check_node(*m_root); }

TextSummary Rope::summary_before_byte(std::uint64_t byte) const
{
    if (!m_root)
        return {};
    if (byte >= byte_length())
        return summary();
    auto [before, chunk] = find_leaf(m_root.get(), byte, [](const TextSummary& s) { return s.bytes; });
    std::size_t inside = char_boundary_at_or_before(chunk.text, byte - before.bytes);
    return before + summary_of_head(chunk.text, *chunk.summary, inside);
}

std::uint64_t Rope::utf16_to_byte(std::uint64_t utf16) const
{
    if (!m_root || utf16 >= utf16_length())
        return byte_length();
    auto found = find_leaf_by<&TextSummary::utf16>(m_root.get(), utf16);
    return found.bytes_before + offset_in_chunk<true>(found.chunk.text, *found.chunk.summary, utf16 - found.units_before);
}

std::uint64_t Rope::utf16_to_byte(std::uint64_t utf16, ChunkSpan& chunk) const
{
    if (!chunk.text.empty() && utf16 >= chunk.utf16 && utf16 - chunk.utf16 < chunk.units) {
        TextSummary units;
        units.utf16 = chunk.units;
        return chunk.byte + offset_in_chunk<true>(chunk.text, units, utf16 - chunk.utf16);
    }
    if (!m_root || utf16 >= utf16_length()) {
        chunk = {};
        return byte_length();
    }
    auto found = find_leaf_by<&TextSummary::utf16>(m_root.get(), utf16);
    chunk = { found.bytes_before, found.units_before, found.chunk.summary->utf16, found.chunk.text, found.path, found.depth };
    return found.bytes_before + offset_in_chunk<true>(found.chunk.text, *found.chunk.summary, utf16 - found.units_before);
}

std::uint64_t Rope::char_to_byte(std::uint64_t index) const
{
    if (!m_root || index >= char_length())
        return byte_length();
    auto found = find_leaf_by<&TextSummary::chars>(m_root.get(), index);
    return found.bytes_before + offset_in_chunk<false>(found.chunk.text, *found.chunk.summary, index - found.units_before);
}

std::uint64_t Rope::line_to_byte(std::uint64_t line) const
{
    if (line == 0 || !m_root)
        return 0;
    if (line > summary().breaks)
        return byte_length();
    // The chunk where the count of breaks reaches `line`.
    auto [before, chunk] = find_leaf(m_root.get(), line - 1, [](const TextSummary& s) { return s.breaks; });
    std::string_view text = chunk.text;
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
    auto found = find_leaf_by<&TextSummary::bytes>(m_root.get(), byte);
    return static_cast<unsigned char>(found.chunk.text[byte - found.bytes_before]);
}

std::uint64_t Rope::floor_to_char(std::uint64_t byte) const
{
    if (byte >= byte_length())
        return byte_length();
    auto found = find_leaf_by<&TextSummary::bytes>(m_root.get(), byte);
    return found.bytes_before + char_boundary_at_or_before(found.chunk.text, byte - found.bytes_before);
}

std::uint64_t Rope::floor_to_char(std::uint64_t byte, const ChunkSpan& near) const
{
    // The chunk's end is its next chunk's start or the text's end: a boundary either way.
    if (near.holds(byte, byte))
        return near.byte + char_boundary_at_or_before(near.text, byte - near.byte);
    return floor_to_char(byte);
}

// The edit of one chunk, the common case of typing: the chunk changes in place when
// this rope alone holds it and its buffer has room, else it is copied once; a
// shared ancestor is copied, a rope's own one is updated in place. The offsets are
// moved back to whole characters inside the chunk, which never cuts one, so typing
// finds its chunk once. False, with nothing changed, when the edit reaches past one
// chunk or the chunk would become empty or too long.
namespace {

// Follows the path to the chunk `near` names, when that chunk holds [from, to) and is
// still where the path leads: the chunk's view and the child taken at each level.
bool follow_path(const Node* node, const Rope::ChunkSpan& near, std::uint64_t from, std::uint64_t to, ChunkView& found,
                 std::uint16_t* indexes, int& depth)
{
    if (near.depth < 0 || !near.holds(from, to))
        return false;
    for (depth = 0; depth < near.depth; ++depth) {
        if (node->height == 0)
            return false;
        auto const& branch = branch_of(*node);
        auto i = static_cast<std::size_t>((near.path >> (4 * depth)) & 15);
        if (i >= branch.count)
            return false;
        indexes[depth] = static_cast<std::uint16_t>(i);
        if (branch.height == 1) {
            found = chunk_view(branch, i);
            ++depth;
            break;
        }
        node = branch.children[i].get();
    }
    if (depth != near.depth)
        return false;
    if (depth == 0 && node->height == 0)
        found = chunk_view(leaf_of(*node));
    return found.text.data() == near.text.data() && found.text.size() == near.text.size();
}

std::uint64_t path_of(const std::uint16_t* indexes, int depth, int& levels)
{
    std::uint64_t path = 0;
    levels = depth <= PathLevels ? depth : -1;
    for (int level = 0; level < depth && level < PathLevels; ++level)
        path |= static_cast<std::uint64_t>(indexes[level]) << (4 * level);
    return path;
}

}

bool Rope::edit_within_chunk(std::uint64_t from, std::uint64_t to, std::string_view insert, ChunkSpan* changed)
{
    from = std::min(from, byte_length());
    to = std::clamp(to, from, byte_length());
    std::uint16_t indexes[MaxDepth];
    int depth = 0;
    const Node* node = m_root.get();
    std::uint64_t start = 0, units_before = 0;
    ChunkView found;
    // The chunk the caller found the place in, when it holds the edit, spares the walk.
    bool known = changed && follow_path(node, *changed, from, to, found, indexes, depth);
    if (known) {
        start = changed->byte;
        units_before = changed->utf16;
    } else {
        depth = 0;
        found = node->height == 0 ? chunk_view(leaf_of(*node)) : ChunkView {};
    }
    while (!known && node->height > 0) {
        auto const& branch = branch_of(*node);
        std::size_t i = 0;
        for (; i + 1 < branch.count; ++i) {
            std::uint64_t end = start + branch.sums[i].bytes;
            if (from < end || (from == end && to == from && insert.empty()))
                break;
            start = end;
            units_before += branch.sums[i].utf16;
        }
        if (to > start + branch.sums[i].bytes || depth == MaxDepth)
            return false;
        indexes[depth++] = static_cast<std::uint16_t>(i);
        if (branch.height == 1) {
            found = chunk_view(branch, i);
            break;
        }
        node = branch.children[i].get();
    }
    std::size_t at = char_boundary_at_or_before(found.text, from - start);
    std::size_t end = char_boundary_at_or_before(found.text, to - start);
    int levels = 0;
    std::uint64_t way = path_of(indexes, depth, levels);
    if (at == end && insert.empty()) {
        if (changed)
            *changed = { start, units_before, found.summary->utf16, found.text, way, levels };
        return true;
    }
    std::size_t old_size = found.text.size();
    std::size_t size = old_size - (end - at) + insert.size();
    if (size == 0 || size > PooledSize)
        return false;
    TextSummary summary = edited_summary(*found.summary, found.text, at, end, insert);

    Branch* path[MaxDepth];
    NodeRef* slot = &m_root;
    for (int level = 0; level < depth; ++level) {
        if (!slot->unique())
            *slot = copy_branch(branch_of(**slot));
        path[level] = static_cast<Branch*>(slot->get());
        slot = &path[level]->children[indexes[level]];
    }
    auto* leaf = static_cast<Leaf*>(slot->get());
    // The shorter side of the change moves, when the room on that side allows: in a
    // large text the chunk is cold, and the side moved is the side the offset was
    // counted from, so the edit reads and writes the same few lines of it.
    auto grows = static_cast<std::int64_t>(insert.size()) - static_cast<std::int64_t>(end - at);
    bool head_fits = grows <= static_cast<std::int64_t>(leaf->front), tail_fits = size <= leaf->capacity;
    bool move_head = head_fits && (at < old_size - end || !tail_fits);
    if (slot->unique() && (move_head || tail_fits)) {
        std::string kept;
        if (insert.data() < leaf->bytes + leaf->capacity && insert.data() + insert.size() > leaf->bytes - leaf->front) {
            // The inserted text lies in the very bytes about to move.
            kept.assign(insert);
            insert = kept;
        }
        if (move_head) {
            char* start = leaf->bytes - grows;
            std::memmove(start, leaf->bytes, at);
            leaf->bytes = start;
            leaf->front = static_cast<std::uint32_t>(leaf->front - grows);
            leaf->capacity = static_cast<std::uint32_t>(leaf->capacity + grows);
        } else {
            std::memmove(leaf->bytes + at + insert.size(), leaf->bytes + end, old_size - end);
        }
        if (!insert.empty())
            std::memcpy(leaf->bytes + at, insert.data(), insert.size());
        leaf->summary = summary;
    } else {
        auto text = leaf->text();
        *slot = pooled_leaf(text.substr(0, at), insert, text.substr(end), &summary);
    }
    const TextSummary* changed_summary = &(*slot)->summary;
    for (int level = depth - 1; level >= 0; --level) {
        Branch& branch = *path[level];
        std::size_t i = indexes[level];
        TextSummary old = branch.sums[i];
        branch.sums[i] = *changed_summary;
        if (branch.height == 1)
            branch.chunk_bytes[i] = leaf_of(*branch.children[i]).bytes;
        branch.summary = with_child_changed(branch, i, old);
        changed_summary = &branch.summary;
    }
    if (changed)
        *changed = { start, units_before, summary.utf16, leaf_of(**slot).text(), way, levels };
    return true;
}

void Rope::replace_bytes(std::uint64_t from, std::uint64_t to, std::string_view utf8)
{
    ChunkSpan changed;
    replace_bytes(from, to, utf8, changed);
}

void Rope::replace_bytes(std::uint64_t from, std::uint64_t to, std::string_view utf8, ChunkSpan& chunk)
{
    if (m_root && edit_within_chunk(from, to, utf8, &chunk))
        return;
    chunk = {};
    from = floor_to_char(from);
    to = std::max(from, floor_to_char(to));
    if (from == to && utf8.empty())
        return;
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

Rope::Builder::Builder(Builder&& other) noexcept
    : m_leaves(std::move(other.m_leaves))
    , m_pending(std::move(other.m_pending))
    , m_block(std::exchange(other.m_block, nullptr))
    , m_next_slot(std::exchange(other.m_next_slot, 0))
{
}

Rope::Builder& Rope::Builder::operator=(Builder&& other) noexcept
{
    if (this != &other) {
        if (m_block)
            m_block->release();
        m_leaves = std::move(other.m_leaves);
        m_pending = std::move(other.m_pending);
        m_block = std::exchange(other.m_block, nullptr);
        m_next_slot = std::exchange(other.m_next_slot, 0);
    }
    return *this;
}

Rope::Builder::~Builder()
{
    if (m_block)
        m_block->release();
}

void Rope::Builder::store(std::string_view chunk)
{
    if (chunk.empty())
        return;
    if (!m_block || m_next_slot == m_block->slots()) {
        std::size_t slots = m_block ? std::min(MostBuilderSlots, m_block->slots() * 2) : FirstBuilderSlots;
        ChunkBlock* block = ChunkBlock::create(slots);
        if (m_block)
            m_block->release();
        m_block = block;
        m_next_slot = 0;
    }
    std::memcpy(m_block->slot(m_next_slot) + ChunkBlock::SlotFront, chunk.data(), chunk.size());
    m_leaves.push_back(slot_leaf(*m_block, m_next_slot, { ChunkBlock::SlotFront, static_cast<std::uint32_t>(chunk.size()) }));
    ++m_next_slot;
}

void Rope::Builder::append(std::string_view utf8)
{
    constexpr std::size_t Payload = ChunkBlock::SlotPayload;
    // A chunk may run past the payload by the rest of a character it cuts.
    static_assert(ChunkBlock::SlotFront + Payload + 3 <= ChunkBlock::SlotSize);
    // Whole chunks are cut straight from the piece; at most one chunk's worth waits
    // in `m_pending`, so a large piece is copied once, into its chunks.
    if (!m_pending.empty()) {
        std::size_t take = Payload > m_pending.size() ? Payload - m_pending.size() : 0;
        if (utf8.size() <= take) {
            m_pending.append(utf8);
            return;
        }
        // Up to three more bytes finish a character cut at the slot's payload: the
        // slot has room for them.
        while (take < utf8.size() && is_continuation(static_cast<unsigned char>(utf8[take])))
            ++take;
        m_pending.append(utf8.substr(0, take));
        utf8.remove_prefix(take);
        store(m_pending);
        m_pending.clear();
    }
    while (utf8.size() > Payload) {
        std::size_t cut = char_boundary_at_or_before(utf8, Payload);
        if (cut == 0)
            cut = Payload;
        store(utf8.substr(0, cut));
        utf8.remove_prefix(cut);
    }
    m_pending.assign(utf8);
}

Rope Rope::Builder::finish()
{
    store(m_pending);
    m_pending.clear();
    if (m_block) {
        m_block->release();
        m_block = nullptr;
    }
    m_next_slot = 0;
    return Rope(build_levels(std::move(m_leaves)));
}

}

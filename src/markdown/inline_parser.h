#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/block_tree.h"
#include "markdown/event.h"
#include "markdown/event_queue.h"
#include "markdown/large_pages.h"
#include "markdown/leaf_text.h"
#include "markdown/options.h"

namespace kavelu::markdown {

/// Texts the parser made itself (resolved escapes and references, joined code spans,
/// link destinations); events point into it, so it lives as long as the parser.
/// A deque never moves what it holds.
class StringArena {
public:
    std::string_view keep(std::string text)
    {
        m_texts.push_back(std::move(text));
        return m_texts.back();
    }
    std::span<const Alignment> keep(std::vector<Alignment> list) { return m_alignments.emplace_back(std::move(list)); }
    std::span<const std::string_view> keep(std::vector<std::string_view> list) { return m_classes.emplace_back(std::move(list)); }
    std::span<const HeadingAttribute> keep(std::vector<HeadingAttribute> list) { return m_attributes.emplace_back(std::move(list)); }

private:
    std::deque<std::string> m_texts;
    std::deque<std::vector<Alignment>> m_alignments;
    std::deque<std::vector<std::string_view>> m_classes;
    std::deque<std::vector<HeadingAttribute>> m_attributes;
};

/// Reads the inline content of one leaf block and appends its events. Linear in the
/// length of the content on every input: the emphasis, bracket and code-span searches
/// keep the usual bottoms and memories so that nothing is scanned twice without bound.
class InlineParser {
public:
    InlineParser(std::string_view source, Option options, const BlockTree& tree, StringArena& arena);

    /// `task_marker` allows a task-list marker at the very start.
    void parse(const LeafText& text, bool task_marker, EventQueue& out);

private:
    enum class NodeKind : uint8_t { Text, Literal, SoftBreak, HardBreak, Code, InlineHtml, InlineMath, DisplayMath, FootnoteReference, TaskListMarker, Start, End };
    // A long paragraph makes millions of nodes and delimiters: both are kept to a few
    // words, a node's text aside in `m_node_texts`.
    struct Node {
        NodeKind kind;
        TagKind tag = TagKind::Paragraph;
        bool checked = false;
        /// A delimiter run's text: its ends move as emphasis takes its characters, so
        /// no other text is ever merged into it.
        bool fixed = false;
        uint32_t a = 0, b = 0;
        uint32_t prev = UINT32_MAX, next = UINT32_MAX;
        /// Start and End: the index of the link's tag in `m_links`, if any. Literal,
        /// Code, HTML, math and footnote references: the index of the text.
        uint32_t data = UINT32_MAX;
    };
    struct Delimiter {
        uint32_t node;
        uint32_t length;
        uint32_t original;
        uint32_t prev, next;
        char ch;
        bool can_open;
        bool can_close;
    };
    /// An opening bracket: the text node holding it (other text may have been merged
    /// into that node on either side), the position after it, the delimiter below it
    /// and how many brackets came before it.
    struct Bracket {
        uint32_t node;
        uint32_t pos;
        uint32_t prev_delimiter;
        uint32_t brackets_seen;
        bool image;
    };
    /// The stack of opening brackets, a run of adjacent plain brackets kept as one
    /// entry: a paragraph of a million "[" takes a few words, not a million entries
    /// touched once each and never again.
    class BracketStack {
    public:
        void clear()
        {
            m_runs.clear();
            m_size = 0;
        }
        bool empty() const { return m_size == 0; }
        size_t size() const { return m_size; }
        void push_back(const Bracket& b)
        {
            ++m_size;
            if (!m_runs.empty()) {
                Run& top = m_runs.back();
                if (!top.first.image && !b.image && top.first.node == b.node && top.first.prev_delimiter == b.prev_delimiter
                    && b.pos == top.first.pos + top.count && b.brackets_seen == top.first.brackets_seen + top.count) {
                    ++top.count;
                    return;
                }
            }
            m_runs.push_back({b, 1});
        }
        Bracket back() const
        {
            const Run& top = m_runs.back();
            Bracket b = top.first;
            b.pos += top.count - 1;
            b.brackets_seen += top.count - 1;
            return b;
        }
        void pop_back()
        {
            --m_size;
            if (--m_runs.back().count == 0)
                m_runs.pop_back();
        }

    private:
        struct Run {
            Bracket first;
            uint32_t count;
        };
        LongList<Run> m_runs;
        size_t m_size = 0;
    };

    uint32_t append_node(const Node& node);
    void insert_after(uint32_t at, uint32_t node);
    void insert_before(uint32_t at, uint32_t node);
    void unlink_node(uint32_t node);
    /// Text from buffer bytes [a, b), merged into the last node when that is plain
    /// text ending at `a`; the node that holds it.
    uint32_t add_text(uint32_t a, uint32_t b);
    /// The bracket's own bytes split off the text node holding them, as a node of
    /// their own in its place.
    uint32_t split_bracket_node(const Bracket& bracket);
    uint32_t add_literal(uint32_t a, uint32_t b, std::string_view text);
    uint32_t keep_text(std::string_view text)
    {
        m_node_texts.push_back(text);
        return uint32_t(m_node_texts.size() - 1);
    }
    std::string_view node_text(const Node& n) const { return n.data == UINT32_MAX ? std::string_view() : m_node_texts[n.data]; }

    void push_delimiter(uint32_t node, char ch, uint32_t length, bool can_open, bool can_close);
    void remove_delimiter(uint32_t d);
    void process_emphasis(uint32_t bottom);

    size_t handle_newline(size_t pos);
    size_t handle_backslash(size_t pos);
    size_t handle_backticks(size_t pos);
    size_t handle_delimiter_run(size_t pos);
    size_t handle_open_bracket(size_t pos, bool image);
    size_t handle_close_bracket(size_t pos);
    size_t handle_less_than(size_t pos);
    size_t handle_entity(size_t pos);
    size_t handle_dollar(size_t pos);
    size_t handle_smart_period_or_dash(size_t pos);
    size_t handle_wiki_link(size_t pos);
    bool try_task_marker();

    std::optional<size_t> find_code_closer(size_t from, size_t length);
    /// The source text of buffer bytes [a, b): a view of the source when they are one
    /// contiguous run of it, else a kept copy.
    std::string_view view(size_t a, size_t b);
    std::string_view resolved(size_t a, size_t b);
    size_t source_begin(size_t a) const { return m_text->to_source(a); }
    size_t source_end(size_t b) const { return b == 0 ? m_text->to_source(0) : m_text->to_source(b - 1) + 1; }
    void emit(EventQueue& out);
    void emit_text_run(uint32_t a, uint32_t b, size_t& hint, EventQueue& out);

    std::string_view m_source;
    Option m_options;
    const BlockTree& m_tree;
    StringArena& m_arena;
    const LeafText* m_text = nullptr;
    // Where the last view's segment was found.
    size_t m_view_hint = 0;
    std::string_view m_s;
    bool m_special[256] = {};

    LongList<Node> m_nodes;
    LongList<std::string_view> m_node_texts;
    uint32_t m_first = UINT32_MAX, m_last = UINT32_MAX;
    LongList<Delimiter> m_delimiters;
    uint32_t m_delimiter_top = UINT32_MAX;
    BracketStack m_brackets;
    size_t m_link_floor = 0;
    uint32_t m_brackets_seen = 0;
    LongList<Tag> m_links;

    // What the searches for code-span closers have seen: whether one ran to the end
    // of the content, and the last run of each length met (its position plus one).
    static constexpr size_t ShortRuns = 64;
    size_t last_backtick_run(size_t length) const;
    void note_backtick_run(size_t length, size_t at);
    bool m_backticks_scanned = false;
    uint32_t m_last_short_run[ShortRuns] = {};
    std::vector<uint32_t> m_short_runs_seen;
    std::unordered_map<uint32_t, uint32_t> m_last_long_run;
    size_t m_no_dollar_after = SIZE_MAX;
    size_t m_no_double_dollar_after = SIZE_MAX;
    size_t m_no_wiki_close_after = SIZE_MAX;
    size_t m_no_html_end_after[4] = {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
};


}

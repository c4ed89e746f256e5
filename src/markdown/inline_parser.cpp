/*
 * Parses the inline content of one leaf block into events in two passes. read() walks the text
 * once and builds a doubly linked list of nodes holding offsets into the leaf's buffer; delimiter
 * runs and open brackets wait on stacks, and their nodes are split, relabelled or joined by new
 * ones when a closer settles them. emit() then walks the list, maps the offsets back to the source
 * and fills the queue, at one go or in batches. Nodes, delimiters and links name one another by
 * index, so the arrays may grow meanwhile.
 */
#include "markdown/inline_parser.h"

#include <algorithm>
#include <cstring>

#include "markdown/scanners.h"

namespace kavelu::markdown {

namespace {

constexpr uint32_t none = UINT32_MAX;

size_t skip_whitespace(std::string_view s, size_t p)
{
    while (p < s.size() && is_markdown_whitespace(s[p]))
        ++p;
    return p;
}

}

// Marks the bytes at which read() has to stop. A byte whose option is off stays unmarked and is
// passed over as plain text, so the handlers for math and smart punctuation are not reached
// without their options.
InlineParser::InlineParser(std::string_view source, Option options, const BlockTree& tree, StringArena& arena)
    : m_source(source)
    , m_options(options)
    , m_tree(tree)
    , m_arena(arena)
{
    for (unsigned char c : std::string_view("\n\\`*_[]!<&"))
        m_special[c] = true;
    if (has(options, Option::Strikethrough) || has(options, Option::SuperscriptSubscript))
        m_special[static_cast<unsigned char>('~')] = true;
    if (has(options, Option::SuperscriptSubscript))
        m_special[static_cast<unsigned char>('^')] = true;
    if (has(options, Option::Math))
        m_special[static_cast<unsigned char>('$')] = true;
    if (has(options, Option::SmartPunctuation)) {
        for (unsigned char c : std::string_view("'\".-"))
            m_special[c] = true;
    }
}

// Adds a node at the end of the list and returns its index. The prev and next of the argument are
// ignored. References into m_nodes must not be held across this call, as the array may move when
// it grows.
uint32_t InlineParser::append_node(const Node& node)
{
    auto index = uint32_t(m_nodes.size());
    // Field by field: a node built on the stack field by field and then read back as
    // a whole stalls on every call.
    Node& n = m_nodes.emplace_back();
    n.kind = node.kind;
    n.tag = node.tag;
    n.checked = node.checked;
    n.fixed = node.fixed;
    n.a = node.a;
    n.b = node.b;
    n.prev = m_last;
    n.next = none;
    n.data = node.data;
    if (m_last == none)
        m_first = index;
    else
        m_nodes[m_last].next = index;
    m_last = index;
    return index;
}

// The node must already be in m_nodes and not yet linked. If it lands at the end it becomes
// m_last, which add_text and append_node build on.
void InlineParser::insert_after(uint32_t at, uint32_t node)
{
    Node& n = m_nodes[node];
    n.prev = at;
    n.next = m_nodes[at].next;
    if (n.next == none)
        m_last = node;
    else
        m_nodes[n.next].prev = node;
    m_nodes[at].next = node;
}

void InlineParser::insert_before(uint32_t at, uint32_t node)
{
    Node& n = m_nodes[node];
    n.next = at;
    n.prev = m_nodes[at].prev;
    if (n.prev == none)
        m_first = node;
    else
        m_nodes[n.prev].next = node;
    m_nodes[at].prev = node;
}

// Takes the node out of the list only; its slot in m_nodes stays, so the indices of the other
// nodes still hold.
void InlineParser::unlink_node(uint32_t node)
{
    Node& n = m_nodes[node];
    if (n.prev == none)
        m_first = n.next;
    else
        m_nodes[n.prev].next = n.next;
    if (n.next == none)
        m_last = n.prev;
    else
        m_nodes[n.next].prev = n.prev;
    n.prev = n.next = none;
}

// Extends the last node when the new text touches it, and returns the index of whichever node now
// holds the text. That node may begin earlier than a, which is why an open bracket is cut out
// again by split_bracket_node before it is turned into something else. Fixed nodes are never
// extended, as process_emphasis shortens them by delimiter length.
uint32_t InlineParser::add_text(uint32_t a, uint32_t b)
{
    // Adjacent text is written out as one run anyway; one node for it keeps the list
    // short where brackets and lone punctuation cut the text into many pieces.
    if (m_last != none) {
        Node& last = m_nodes[m_last];
        if (last.kind == NodeKind::Text && !last.fixed && last.b == a) {
            last.b = b;
            return m_last;
        }
    }
    return append_node({.kind = NodeKind::Text, .a = a, .b = b});
}

// Cuts the text node that holds an opening bracket so that the bracket has a node to itself, and
// returns that node. In "ab[cd" the node covers 0 to 5 and bracket.pos is 3: the old node keeps 0
// to 2, a new one takes 2 to 3 and another 3 to 5. The front part keeps the old index because
// outer brackets still on the stack may lie in it.
uint32_t InlineParser::split_bracket_node(const Bracket& bracket)
{
    uint32_t begin = bracket.pos - (bracket.image ? 2 : 1);
    uint32_t node = bracket.node;
    uint32_t old_end = m_nodes[node].b;
    if (m_nodes[node].a < begin) {
        m_nodes[node].b = begin;
        auto own = uint32_t(m_nodes.size());
        m_nodes.push_back({.kind = NodeKind::Text, .a = begin, .b = bracket.pos});
        insert_after(node, own);
        node = own;
    } else {
        m_nodes[node].b = bracket.pos;
    }
    if (old_end > bracket.pos) {
        auto rest = uint32_t(m_nodes.size());
        m_nodes.push_back({.kind = NodeKind::Text, .a = bracket.pos, .b = old_end});
        insert_after(node, rest);
    }
    return node;
}

// A node whose output differs from what the source says, such as a decoded entity or a curly
// quote. The offsets still cover the source text, so the event's range stays right.
uint32_t InlineParser::add_literal(uint32_t a, uint32_t b, std::string_view text)
{
    return append_node({.kind = NodeKind::Literal, .a = a, .b = b, .data = keep_text(text)});
}

// The text between two buffer offsets, taken straight from the source when it lies in one segment
// and has no newline. Anything else is copied into the arena, since its pieces need not be
// adjacent in the source.
std::string_view InlineParser::view(size_t a, size_t b)
{
    if (a >= b)
        return {};
    size_t si = m_text->segment_index(a, m_view_hint);
    auto has_newline = [&] {
        // Short ranges are searched byte by byte, longer ones by find.
        if (b - a >= 32)
            return m_s.substr(a, b - a).find('\n') != std::string_view::npos;
        for (size_t i = a; i < b; ++i)
            if (m_s[i] == '\n')
                return true;
        return false;
    };
    if (b <= m_text->segment_end(si) && !has_newline()) {
        const auto& segment = m_text->segments[si];
        return m_source.substr(segment.src + (a - segment.buf), b - a);
    }
    return m_arena.keep(std::string(m_s.substr(a, b - a)));
}

// Like view(), with the escapes resolved. Only text that needs it pays for a copy.
std::string_view InlineParser::resolved(size_t a, size_t b)
{
    auto raw = m_s.substr(a, b - a);
    if (!needs_unescape(raw))
        return view(a, b);
    return m_arena.keep(unescape_string(raw));
}

// The length is stored twice: one count shrinks as pairs are made, the other keeps the original
// run, which the rule of three in process_emphasis must use.
void InlineParser::push_delimiter(uint32_t node, char ch, uint32_t length, bool can_open, bool can_close)
{
    auto index = uint32_t(m_delimiters.size());
    m_delimiters.push_back({node, length, length, m_delimiter_top, none, ch, can_open, can_close});
    if (m_delimiter_top != none)
        m_delimiters[m_delimiter_top].next = index;
    m_delimiter_top = index;
}

// Unlinks the delimiter from its neighbours but leaves its own prev and next as they were. Its
// text node is not touched, so an unmatched run still comes out as text.
void InlineParser::remove_delimiter(uint32_t d)
{
    Delimiter& del = m_delimiters[d];
    if (del.prev != none)
        m_delimiters[del.prev].next = del.next;
    if (del.next != none)
        m_delimiters[del.next].prev = del.prev;
    else
        m_delimiter_top = del.prev;
}

void InlineParser::parse(const LeafText& text, bool task_marker, EventQueue& out)
{
    read(text, task_marker);
    start_emitting();
    emit(out, SIZE_MAX);
}

// Parses the leaf at once but hands out only about `batch` events, and returns true when none are
// left. Otherwise emit_more() fetches the rest; until then the LeafText must stay alive and
// unchanged, because only a pointer to it is kept, and no other leaf may be parsed with this
// object, because read() clears the nodes.
bool InlineParser::parse_started(const LeafText& text, bool task_marker, EventQueue& out, size_t batch)
{
    read(text, task_marker);
    start_emitting();
    return emit(out, out.size() + batch);
}

bool InlineParser::emit_more(EventQueue& out, size_t batch)
{
    return emit(out, out.size() + batch);
}

// Builds the node list for one leaf. Each handler gets the offset of a special byte, adds its
// nodes and returns the offset to go on from, which lies past the byte it was given;
// handle_wiki_link alone may return the same offset, to decline.
void InlineParser::read(const LeafText& text, bool task_marker)
{
    m_text = &text;
    m_s = text.buffer;
    m_view_hint = 0;
    m_nodes.clear();
    m_node_texts.clear();
    m_first = m_last = none;
    m_delimiters.clear();
    m_delimiter_top = none;
    m_brackets.clear();
    m_link_floor = 0;
    m_brackets_seen = 0;
    m_links.clear();
    m_backticks_scanned = false;
    // Only the lengths noted for the last leaf are reset, which spares short leaves a sweep over
    // the whole table.
    for (uint32_t length : m_short_runs_seen)
        m_last_short_run[length] = 0;
    m_short_runs_seen.clear();
    m_last_long_run.clear();
    // SIZE_MAX means that no search has failed yet. A failed search stores an offset here, and
    // later openers at or past it give up without searching.
    m_no_dollar_after = m_no_double_dollar_after = m_no_wiki_close_after = SIZE_MAX;
    for (auto& memo : m_no_html_end_after)
        memo = SIZE_MAX;

    // A long paragraph makes about one node (and one event) for every few bytes; room
    // made at once spares copying them while the list grows. Pages never written cost
    // nothing.
    size_t expected = m_s.size() / 2 + 8;
    if (m_nodes.capacity() < expected)
        m_nodes.reserve(std::max(expected, 2 * m_nodes.capacity()));

    size_t pos = 0;
    // Blanks after the marker are dropped. A newline directly after it is left in place and
    // becomes a break in the loop below.
    if (task_marker && try_task_marker()) {
        pos = 3;
        while (pos < m_s.size() && is_space_or_tab(m_s[pos]))
            ++pos;
    }
    const size_t n = m_s.size();
    while (pos < n) {
        auto c = static_cast<unsigned char>(m_s[pos]);
        if (!m_special[c]) {
            size_t end = pos + 1;
            const auto* u = reinterpret_cast<const unsigned char*>(m_s.data());
            // Four bytes at a time while none is special; the next loop finds the exact end.
            while (end + 4 <= n && !(m_special[u[end]] | m_special[u[end + 1]] | m_special[u[end + 2]] | m_special[u[end + 3]]))
                end += 4;
            while (end < n && !m_special[u[end]])
                ++end;
            add_text(uint32_t(pos), uint32_t(end));
            pos = end;
            continue;
        }
        switch (c) {
        case '\n':
            pos = handle_newline(pos);
            break;
        case '\\':
            pos = handle_backslash(pos);
            break;
        case '`':
            pos = handle_backticks(pos);
            break;
        case '*':
        case '_':
        case '~':
        case '^':
        case '\'':
        case '"':
            pos = handle_delimiter_run(pos);
            break;
        case '[':
            // A wiki link goes first. If there is none the offset comes back unchanged, and the
            // bracket is treated as an ordinary one.
            if (has(m_options, Option::WikiLinks) && pos + 1 < n && m_s[pos + 1] == '[') {
                size_t end = handle_wiki_link(pos);
                if (end != pos) {
                    pos = end;
                    break;
                }
            }
            pos = handle_open_bracket(pos, false);
            break;
        case '!':
            if (pos + 1 < n && m_s[pos + 1] == '[') {
                pos = handle_open_bracket(pos, true);
            } else {
                add_text(uint32_t(pos), uint32_t(pos + 1));
                ++pos;
            }
            break;
        case ']':
            pos = handle_close_bracket(pos);
            break;
        case '<':
            pos = handle_less_than(pos);
            break;
        case '&':
            pos = handle_entity(pos);
            break;
        case '$':
            pos = handle_dollar(pos);
            break;
        case '.':
        case '-':
            pos = handle_smart_period_or_dash(pos);
            break;
        default:
            add_text(uint32_t(pos), uint32_t(pos + 1));
            ++pos;
            break;
        }
    }
    // Links have already paired the delimiters inside them. This last call pairs what is left in
    // the whole leaf and empties the stack.
    process_emphasis(none);
}

bool InlineParser::try_task_marker()
{
    // Four bytes are needed because a blank or newline must follow the bracket: "[x]" alone at the
    // end of a leaf is not a marker.
    if (m_s.size() < 4 || m_s[0] != '[' || m_s[2] != ']')
        return false;
    char mark = m_s[1];
    if (mark != ' ' && mark != 'x' && mark != 'X')
        return false;
    if (!is_space_or_tab(m_s[3]) && m_s[3] != '\n')
        return false;
    append_node({.kind = NodeKind::TaskListMarker, .checked = mark != ' ', .a = 0, .b = 3});
    return true;
}

// Spaces before the newline are cut from the text, and two or more of them make a hard break. In
// "a  \nb" the text node shrinks from 0–3 to 0–1 and the hard break covers 1–4. With a single
// space the break is soft and covers the newline alone.
size_t InlineParser::handle_newline(size_t pos)
{
    size_t spaces = 0;
    // Only spaces in a text node that reaches the newline count; those ending a code span do not.
    if (m_last != none && m_nodes[m_last].kind == NodeKind::Text && m_nodes[m_last].b == pos) {
        Node& last = m_nodes[m_last];
        while (last.b - spaces > last.a && m_s[last.b - spaces - 1] == ' ')
            ++spaces;
        last.b -= uint32_t(spaces);
        // A node left empty is taken out of the list.
        if (last.a == last.b)
            unlink_node(m_last);
    }
    NodeKind kind = spaces >= 2 ? NodeKind::HardBreak : NodeKind::SoftBreak;
    append_node({.kind = kind, .a = uint32_t(kind == NodeKind::HardBreak ? pos - spaces : pos), .b = uint32_t(pos + 1)});
    ++pos;
    // Indentation of the next line is not part of the content.
    while (pos < m_s.size() && is_space_or_tab(m_s[pos]))
        ++pos;
    return pos;
}

size_t InlineParser::handle_backslash(size_t pos)
{
    if (pos + 1 < m_s.size()) {
        char next = m_s[pos + 1];
        if (next == '\n') {
            append_node({.kind = NodeKind::HardBreak, .a = uint32_t(pos), .b = uint32_t(pos + 2)});
            pos += 2;
            while (pos < m_s.size() && is_space_or_tab(m_s[pos]))
                ++pos;
            return pos;
        }
        if (is_ascii_punctuation(static_cast<unsigned char>(next))) {
            // The escaped character opens a text event of its own, so that the source
            // around a backslash can be read back from the event ranges.
            add_text(uint32_t(pos + 1), uint32_t(pos + 2));
            return pos + 2;
        }
    }
    // Before any other character, or at the end of the leaf, the backslash stands for itself.
    add_text(uint32_t(pos), uint32_t(pos + 1));
    return pos + 1;
}

// Returns the offset of the next run of exactly `length` backticks at or after `from`. Runs of
// other lengths are passed over whole and noted, since part of a longer run cannot close a span.
std::optional<size_t> InlineParser::find_code_closer(size_t from, size_t length)
{
    // Once a search has run to the end of the content, the last run of each length is
    // known: an opener after the last run of its length has no closer. Any other
    // search stops at the closer it finds, and the code span it makes covers what it
    // read, so every search together stays linear in the length of the content.
    if (m_backticks_scanned && last_backtick_run(length) <= from)
        return std::nullopt;
    const size_t n = m_s.size();
    const char* base = m_s.data();
    size_t p = from;
    for (;;) {
        // A closer is most often a few bytes on: those are looked at before memchr.
        size_t near = std::min(n, p + 16);
        while (p < near && base[p] != '`')
            ++p;
        if (p == near) {
            const void* tick = p < n ? std::memchr(base + p, '`', n - p) : nullptr;
            if (!tick) {
                m_backticks_scanned = true;
                return std::nullopt;
            }
            p = size_t(static_cast<const char*>(tick) - base);
        }
        size_t q = p;
        while (q < n && m_s[q] == '`')
            ++q;
        if (q - p == length)
            return p;
        note_backtick_run(q - p, p);
        p = q;
    }
}

// Returns the offset plus one of the last run noted, or 0 for none. A run at 6 is kept as 7 and so
// lies ahead of an opener ending at 5, while a run at 3 is kept as 4 and does not.
size_t InlineParser::last_backtick_run(size_t length) const
{
    if (length < ShortRuns)
        return m_last_short_run[length];
    auto found = m_last_long_run.find(uint32_t(length));
    return found == m_last_long_run.end() ? 0 : found->second;
}

void InlineParser::note_backtick_run(size_t length, size_t at)
{
    // Positions are kept plus one, so that zero says "none". A search may start before
    // the end of one that ran further: only a later run replaces the one kept.
    auto kept = uint32_t(at + 1);
    if (length < ShortRuns) {
        uint32_t& last = m_last_short_run[length];
        if (last == 0)
            m_short_runs_seen.push_back(uint32_t(length));
        last = std::max(last, kept);
    } else {
        uint32_t& last = m_last_long_run[uint32_t(length)];
        last = std::max(last, kept);
    }
}

// A run without a closer becomes text as a whole; its backticks are not tried again as a shorter
// opener. In "`` a`b ``" the opener ends at 2, the single backtick at 4 is passed over, and the
// closer is at 7. One space is taken off each side, leaving "a`b", while the node covers 0 to 9.
size_t InlineParser::handle_backticks(size_t pos)
{
    size_t end = pos;
    while (end < m_s.size() && m_s[end] == '`')
        ++end;
    size_t length = end - pos;
    auto closer = find_code_closer(end, length);
    if (!closer) {
        add_text(uint32_t(pos), uint32_t(end));
        return end;
    }
    size_t cb = end, ce = *closer;
    auto content = m_s.substr(cb, ce - cb);
    bool has_newline = content.find('\n') != std::string_view::npos;
    std::string_view text;
    // Newlines become spaces, which takes a copy; without them the text can be a view of the
    // source.
    if (has_newline) {
        std::string joined(content);
        for (char& ch : joined)
            if (ch == '\n')
                ch = ' ';
        if (joined.size() >= 2 && joined.front() == ' ' && joined.back() == ' '
            && joined.find_first_not_of(' ') != std::string::npos)
            joined = joined.substr(1, joined.size() - 2);
        text = m_arena.keep(std::move(joined));
    } else {
        // One space goes from each side only if both sides have one and the content is not all
        // spaces, so a span of blanks keeps its width.
        if (content.size() >= 2 && content.front() == ' ' && content.back() == ' '
            && content.find_first_not_of(' ') != std::string_view::npos) {
            ++cb;
            --ce;
        }
        text = view(cb, ce);
    }
    append_node({.kind = NodeKind::Code, .a = uint32_t(pos), .b = uint32_t(*closer + length), .data = keep_text(text)});
    return *closer + length;
}

// Decides from the characters on either side whether a run may open or close, and pushes it on the
// delimiter stack if it may do either. Quotes are taken one at a time, other characters as a whole
// run.
size_t InlineParser::handle_delimiter_run(size_t pos)
{
    char c = m_s[pos];
    size_t end = pos + 1;
    if (c != '\'' && c != '"') {
        while (end < m_s.size() && m_s[end] == c)
            ++end;
    }
    auto length = uint32_t(end - pos);
    // The characters on either side, most often ASCII, classed without decoding.
    auto classify = [](char32_t c, bool& white, bool& punct) {
        if (c < 0x80) {
            white = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            punct = is_ascii_punctuation(static_cast<unsigned char>(c));
        } else {
            white = is_unicode_whitespace(c);
            punct = is_unicode_punctuation(c);
        }
    };
    // The start and end of the leaf count as whitespace, so a run at the start cannot close and
    // one at the end cannot open.
    char32_t before = U'\n';
    if (pos > 0) {
        auto byte = static_cast<unsigned char>(m_s[pos - 1]);
        before = byte < 0x80 ? char32_t(byte) : decode_scalar_before(m_s, pos);
    }
    char32_t after = U'\n';
    if (end < m_s.size()) {
        auto byte = static_cast<unsigned char>(m_s[end]);
        size_t l = 0;
        after = byte < 0x80 ? char32_t(byte) : decode_scalar(m_s, end, l);
    }
    bool before_ws, after_ws, before_punct, after_punct;
    classify(before, before_ws, before_punct);
    classify(after, after_ws, after_punct);
    // A left-flanking run leans on the text after it, a right-flanking one on the text before it.
    // Between a letter and punctuation only the letter's side counts, and between two letters the
    // run is both.
    bool left = !after_ws && (!after_punct || before_ws || before_punct);
    bool right = !before_ws && (!before_punct || after_ws || after_punct);
    bool can_open, can_close;
    // Underscores inside a word do nothing: in "snake_case" the run is both left- and
    // right-flanking with no punctuation beside it, so it can neither open nor close.
    if (c == '_') {
        can_open = left && (!right || before_punct);
        can_close = right && (!left || after_punct);
    } else if (c == '\'' || c == '"') {
        can_open = left && !right;
        can_close = right;
    } else {
        can_open = left;
        can_close = right;
    }
    // Two tildes need strikethrough; one works with either option. Longer runs stay text.
    if (c == '~') {
        bool strike = has(m_options, Option::Strikethrough);
        bool sub = has(m_options, Option::SuperscriptSubscript);
        bool usable = (length == 2 && strike) || (length == 1 && (strike || sub));
        can_open = can_open && usable;
        can_close = can_close && usable;
    }
    if (c == '^' && length != 1)
        can_open = can_close = false;
    // Quotes first get the shape they keep if they are never paired or used as closers: an
    // apostrophe, or an opening double quote. process_emphasis overwrites it when it learns more.
    // Runs that may pair get a fixed node, so that no neighbouring text is merged into it.
    uint32_t node;
    if (c == '\'')
        node = add_literal(uint32_t(pos), uint32_t(end), "\u2019");
    else if (c == '"')
        node = add_literal(uint32_t(pos), uint32_t(end), "\u201c");
    else if (can_open || can_close)
        node = append_node({.kind = NodeKind::Text, .fixed = true, .a = uint32_t(pos), .b = uint32_t(end)});
    else
        node = add_text(uint32_t(pos), uint32_t(end));
    if (can_open || can_close)
        push_delimiter(node, c, length, can_open, can_close);
    return end;
}

// Pairs the delimiters above `bottom` and then removes them from the stack. It takes closers from
// left to right and looks back for the nearest opener that fits. A link passes the top of the
// stack from before its bracket as `bottom`, which confines pairs to its own text; read() passes
// none for the whole leaf.
void InlineParser::process_emphasis(uint32_t bottom)
{
    // For each closer kind the lowest delimiter still worth looking at: below it no
    // opener for such a closer can be found, so no search goes there twice.
    auto kind_index = [](const Delimiter& d) -> size_t {
        size_t base;
        switch (d.ch) {
        case '*': base = 0; break;
        case '_': base = 6; break;
        case '~': base = 12; break;
        case '^': base = 18; break;
        case '\'': return 24;
        default: return 25;
        }
        // Each of the four characters has six slots, from whether the closer can also open and its
        // original length modulo 3, as both decide which openers the rule of three refuses. A run
        // of two "*" that cannot open has slot 2; a single "_" that can open has 6 + 3 + 1 = 10.
        return base + (d.can_open ? 3 : 0) + d.original % 3;
    };
    uint32_t openers_bottom[26];
    for (auto& b : openers_bottom)
        b = bottom;

    // Walks down to the lowest delimiter above `bottom`. If there is nothing above it, the walk
    // runs off the stack and ends at none, and the loop below does not start.
    uint32_t closer = m_delimiter_top;
    while (closer != none && m_delimiters[closer].prev != bottom)
        closer = m_delimiters[closer].prev;
    while (closer != none) {
        Delimiter& c = m_delimiters[closer];
        if (!c.can_close) {
            closer = c.next;
            continue;
        }
        size_t key = kind_index(c);
        uint32_t opener = c.prev;
        bool found = false;
        while (opener != none && opener != bottom && opener != openers_bottom[key]) {
            const Delimiter& o = m_delimiters[opener];
            // The rule of three: if either run could both open and close, their original lengths
            // must not add up to a multiple of 3 unless both are multiples themselves. In
            // "*foo**bar*" the inner run of 2 cannot close the first run of 1, so the outer
            // asterisks pair and the inner ones stay text.
            bool odd_match = (c.ch == '*' || c.ch == '_') && (c.can_open || o.can_close) && c.original % 3 != 0
                && (o.original + c.original) % 3 == 0;
            bool same_length_needed = c.ch == '~' || c.ch == '^';
            if (o.ch == c.ch && o.can_open && !odd_match && (!same_length_needed || o.length == c.length)) {
                found = true;
                break;
            }
            opener = o.prev;
        }
        uint32_t old_closer = closer;
        if (c.ch == '\'' || c.ch == '"') {
            // A closing quote gets its closing shape even without an opener, which is right for
            // the apostrophe in "don't". The opener changes only when one was found.
            m_node_texts[m_nodes[c.node].data] = c.ch == '\'' ? "\u2019" : "\u201d";
            if (found)
                m_node_texts[m_nodes[m_delimiters[opener].node].data] = c.ch == '\'' ? "\u2018" : "\u201c";
            closer = c.next;
        } else if (!found) {
            closer = c.next;
        } else {
            Delimiter& o = m_delimiters[opener];
            uint32_t use;
            TagKind tag;
            if (c.ch == '*' || c.ch == '_') {
                // Two characters from each side make strong, one makes emphasis. "***a***" takes
                // two first, giving strong over 1–6, then the remaining one on each side gives
                // emphasis over 0–7. Since new nodes are put right next to the shrinking runs, the
                // second pair lands outside the first.
                use = c.length >= 2 && o.length >= 2 ? 2 : 1;
                tag = use == 2 ? TagKind::Strong : TagKind::Emphasis;
            } else if (c.ch == '~') {
                // Both runs have the same length here, so they are used up at once.
                use = c.length;
                tag = use == 1 && has(m_options, Option::SuperscriptSubscript) ? TagKind::Subscript : TagKind::Strikethrough;
            } else {
                use = 1;
                tag = TagKind::Superscript;
            }
            o.length -= use;
            c.length -= use;
            // Copied because pushing nodes below may move the array; from here on nodes are
            // reached by index.
            uint32_t onode = o.node, cnode = c.node;
            // The opener gives up characters at its right end and the closer at its left, so
            // whatever is left over stays outside the new element.
            m_nodes[onode].b -= use;
            m_nodes[cnode].a += use;
            uint32_t ra = m_nodes[onode].b, rb = m_nodes[cnode].a;
            auto start = uint32_t(m_nodes.size());
            m_nodes.push_back({.kind = NodeKind::Start, .tag = tag, .a = ra, .b = rb});
            insert_after(onode, start);
            auto finish = uint32_t(m_nodes.size());
            m_nodes.push_back({.kind = NodeKind::End, .tag = tag, .a = ra, .b = rb});
            insert_before(cnode, finish);
            // Delimiters between the pair can no longer match anything.
            uint32_t d = m_delimiters[closer].prev;
            // Dropping them also keeps elements properly nested, since a later closer could
            // otherwise pair with one of them across the boundary just made.
            while (d != opener && d != none) {
                uint32_t prev = m_delimiters[d].prev;
                remove_delimiter(d);
                d = prev;
            }
            // A run that is used up leaves both the list and the stack. One with characters left
            // stays and may pair again.
            if (m_delimiters[opener].length == 0) {
                unlink_node(onode);
                remove_delimiter(opener);
            }
            // If the closer still has characters, `closer` is not moved on, and the loop looks for
            // another opener for the rest.
            if (m_delimiters[closer].length == 0) {
                uint32_t next = m_delimiters[closer].next;
                unlink_node(cnode);
                remove_delimiter(closer);
                closer = next;
            }
        }
        // The next search for a closer of this kind need not go below this point. The run itself
        // stays on the stack only if it may still serve as an opener.
        if (!found) {
            openers_bottom[key] = m_delimiters[old_closer].prev;
            if (!m_delimiters[old_closer].can_open)
                remove_delimiter(old_closer);
        }
    }
    // Nothing at or below `bottom` is touched; those delimiters belong to the text around the
    // link.
    while (m_delimiter_top != bottom && m_delimiter_top != none)
        remove_delimiter(m_delimiter_top);
}

// The bracket goes in as plain text, which is what it remains if no link comes of it. The stack
// entry keeps the offset just after it, the top of the delimiter stack and the count of brackets
// so far, all needed when the closing bracket arrives.
size_t InlineParser::handle_open_bracket(size_t pos, bool image)
{
    size_t length = image ? 2 : 1;
    uint32_t node = add_text(uint32_t(pos), uint32_t(pos + length));
    ++m_brackets_seen;
    m_brackets.push_back({node, uint32_t(pos + length), m_delimiter_top, m_brackets_seen, image});
    return pos + length;
}

// Tries, in this order, an inline link, a reference to a definition and a footnote. If none fits,
// the bracket becomes text. Whatever the outcome, the opener is popped, so each opening bracket is
// tried only once.
size_t InlineParser::handle_close_bracket(size_t pos)
{
    ++m_brackets_seen;
    size_t after = pos + 1;
    if (m_brackets.empty()) {
        add_text(uint32_t(pos), uint32_t(after));
        return after;
    }
    Bracket opener = m_brackets.back();
    // Links do not nest, and m_link_floor enforces it: brackets at stack positions below it were
    // open when a link was completed and can no longer become links. Images are exempt, as their
    // text may hold links.
    bool active = opener.image || m_brackets.size() - 1 >= m_link_floor;
    if (!active) {
        m_brackets.pop_back();
        m_link_floor = std::min(m_link_floor, m_brackets.size());
        add_text(uint32_t(pos), uint32_t(after));
        return after;
    }
    const auto s = m_s;
    bool matched = false;
    size_t end = after;
    Tag tag;
    tag.kind = opener.image ? TagKind::Image : TagKind::Link;

    if (after < s.size() && s[after] == '(') {
        size_t p = skip_whitespace(s, after + 1);
        std::string_view dest;
        std::optional<size_t> dest_end;
        // "()" is a link with an empty destination, so there is nothing to scan.
        if (p < s.size() && s[p] == ')') {
            dest_end = p;
            dest = {};
        } else {
            dest_end = scan_link_destination(s, p, dest);
        }
        if (dest_end) {
            // The scanner returns a view into the same buffer, so its offset comes from the
            // pointers. An empty view need not point there, and p is used instead.
            size_t dest_begin = dest.empty() ? p : size_t(dest.data() - s.data());
            size_t q = skip_whitespace(s, *dest_end);
            std::string_view title;
            size_t title_begin = 0;
            bool has_title = false;
            // A title must be parted from the destination by whitespace, which is why q has to
            // have moved.
            if (q != *dest_end && q < s.size()) {
                if (auto title_end = scan_link_title(s, q, title)) {
                    has_title = true;
                    title_begin = q + 1;
                    q = skip_whitespace(s, *title_end);
                }
            }
            // Without the closing parenthesis nothing has been taken yet, and the bracket may
            // still be a reference.
            if (q < s.size() && s[q] == ')') {
                matched = true;
                end = q + 1;
                tag.link_type = LinkType::Inline;
                tag.dest_url = resolved(dest_begin, dest_begin + dest.size());
                if (has_title)
                    tag.title = resolved(title_begin, title_begin + title.size());
            }
        }
    }
    // The count goes up for each bracket, opening or closing, so exactly one step since the opener
    // means none in between. Escaped brackets do not pass through these handlers and are not
    // counted.
    bool inner_brackets = m_brackets_seen != opener.brackets_seen + 1;
    if (!matched) {
        std::string_view label;
        LinkType type = LinkType::Shortcut;
        size_t label_end = after;
        bool try_reference = true;
        if (after + 1 < s.size() && s[after] == '[' && s[after + 1] == ']') {
            type = LinkType::Collapsed;
            label_end = after + 2;
        } else if (after < s.size() && s[after] == '[') {
            // In "[foo][bar]" `after` is 5 and the label ends at 10, so three bytes from 6 on give
            // "bar". If this label has no definition, "foo" is not tried in its place.
            if (auto le = scan_link_label(s, after)) {
                type = LinkType::Reference;
                label = s.substr(after + 1, *le - after - 2);
                label_end = *le;
            }
        }
        // Here the link text itself is the label, and a label may hold no brackets and at most 999
        // bytes.
        if (type != LinkType::Reference) {
            if (inner_brackets || pos - opener.pos > 999)
                try_reference = false;
            label = s.substr(opener.pos, pos - opener.pos);
        }
        if (try_reference && !label.empty() && !m_tree.definitions.empty()) {
            auto key = normalize_label(label);
            auto it = m_tree.definitions.find(key);
            if (it != m_tree.definitions.end()) {
                matched = true;
                end = label_end;
                tag.link_type = type;
                tag.dest_url = it->second.dest;
                tag.title = it->second.title;
                tag.id = type == LinkType::Reference ? resolved(size_t(label.data() - s.data()), size_t(label.data() - s.data()) + label.size())
                                                     : view(opener.pos, pos);
            }
        }
    }
    // Only labels with a definition in the tree become references; "[^x]" without one stays text.
    if (!matched && has(m_options, Option::Footnotes) && !opener.image && opener.pos < pos && s[opener.pos] == '^'
        && !inner_brackets) {
        auto label = s.substr(opener.pos + 1, pos - opener.pos - 1);
        if (!label.empty() && !m_tree.footnotes.empty() && m_tree.footnotes.contains(normalize_label(label))) {
            // The brackets and everything between them become the reference.
            uint32_t node = split_bracket_node(opener);
            // Everything after the bracket's own node is taken off the end of the list, then that
            // node as well.
            while (m_last != none && m_last != node)
                unlink_node(m_last);
            unlink_node(node);
            // The delimiters pushed since the bracket point at nodes that were just unlinked and
            // must not be paired later.
            while (m_delimiter_top != opener.prev_delimiter && m_delimiter_top != none)
                remove_delimiter(m_delimiter_top);
            m_brackets.pop_back();
            m_link_floor = std::min(m_link_floor, m_brackets.size());
            append_node({.kind = NodeKind::FootnoteReference,
                         .a = uint32_t(opener.pos - 1),
                         .b = uint32_t(after),
                         .data = keep_text(view(opener.pos + 1, pos))});
            return after;
        }
    }
    if (!matched) {
        m_brackets.pop_back();
        m_link_floor = std::min(m_link_floor, m_brackets.size());
        add_text(uint32_t(pos), uint32_t(after));
        return after;
    }
    // Start and end share one tag in m_links, so the end event carries the title and destination
    // too.
    auto link_index = uint32_t(m_links.size());
    m_links.push_back(tag);
    // With the bracket alone in its node, that node can turn into the start without swallowing
    // text next to it.
    Node& start = m_nodes[split_bracket_node(opener)];
    start.kind = NodeKind::Start;
    start.tag = tag.kind;
    start.data = link_index;
    start.b = uint32_t(end);
    // Read before append_node, which may move the nodes and leave `start` dangling.
    uint32_t a = start.a;
    append_node({.kind = NodeKind::End, .tag = tag.kind, .a = a, .b = uint32_t(end), .data = link_index});
    // Runs while the opener's record is at hand, so emphasis inside the link is settled before any
    // later closer can reach into it.
    process_emphasis(opener.prev_delimiter);
    m_brackets.pop_back();
    m_link_floor = std::min(m_link_floor, m_brackets.size());
    // All brackets still open lie around this link. In "[a [b](u) c](v)" the inner link leaves one
    // bracket and sets the floor to 1; the outer one, at position 0, is then below it, and its
    // closing bracket becomes text.
    if (!opener.image)
        m_link_floor = m_brackets.size();
    return end;
}

// Returns `pos` unchanged when there is no wiki link. In "[[a|b]]" the closer is at 5 and the bar
// at 1 within the inner text, so the destination is 2–3, "a", and the shown text 4–5, "b". Without
// a bar the target is shown as well. The shown text is added as it stands, without looking for
// emphasis or code in it.
size_t InlineParser::handle_wiki_link(size_t pos)
{
    if (pos + 2 >= m_no_wiki_close_after && m_no_wiki_close_after != SIZE_MAX)
        return pos;
    size_t close = m_s.find("]]", pos + 2);
    if (close == std::string_view::npos) {
        m_no_wiki_close_after = pos + 2;
        return pos;
    }
    auto inner = m_s.substr(pos + 2, close - pos - 2);
    if (inner.empty() || inner.find_first_of("[]\n") != std::string_view::npos)
        return pos;
    size_t bar = inner.find('|');
    Tag tag;
    tag.kind = TagKind::Link;
    tag.link_type = LinkType::WikiLink;
    tag.has_pothole = bar != std::string_view::npos;
    size_t target_end = tag.has_pothole ? pos + 2 + bar : close;
    tag.dest_url = view(pos + 2, target_end);
    auto link_index = uint32_t(m_links.size());
    m_links.push_back(tag);
    append_node({.kind = NodeKind::Start, .tag = TagKind::Link, .a = uint32_t(pos), .b = uint32_t(close + 2), .data = link_index});
    size_t text_begin = tag.has_pothole ? target_end + 1 : pos + 2;
    // "[[a|]]" has no text to show, so no empty node is made.
    if (text_begin < close)
        add_text(uint32_t(text_begin), uint32_t(close));
    append_node({.kind = NodeKind::End, .tag = TagKind::Link, .a = uint32_t(pos), .b = uint32_t(close + 2), .data = link_index});
    return close + 2;
}

size_t InlineParser::handle_less_than(size_t pos)
{
    // An autolink: the link over the text between the angle brackets.
    auto autolink = [&](size_t end, LinkType type) {
        Tag tag;
        tag.kind = TagKind::Link;
        tag.link_type = type;
        tag.dest_url = view(pos + 1, end - 1);
        auto link_index = uint32_t(m_links.size());
        m_links.push_back(tag);
        append_node({.kind = NodeKind::Start, .tag = TagKind::Link, .a = uint32_t(pos), .b = uint32_t(end), .data = link_index});
        add_text(uint32_t(pos + 1), uint32_t(end - 1));
        append_node({.kind = NodeKind::End, .tag = TagKind::Link, .a = uint32_t(pos), .b = uint32_t(end), .data = link_index});
        return end;
    };
    // Autolinks come before raw HTML, and anything that is neither leaves a plain "<".
    if (auto end = scan_uri_autolink(m_s, pos))
        return autolink(*end, LinkType::Autolink);
    if (auto end = scan_email_autolink(m_s, pos))
        return autolink(*end, LinkType::Email);
    // Comments, processing instructions, CDATA and declarations end at the first
    // terminator anywhere after them; once one search has found none, no later
    // construct of that kind can end either.
    size_t* memo = nullptr;
    if (m_s.compare(pos, 4, "<!--") == 0)
        memo = &m_no_html_end_after[0];
    else if (m_s.compare(pos, 2, "<?") == 0)
        memo = &m_no_html_end_after[1];
    else if (m_s.compare(pos, 9, "<![CDATA[") == 0)
        memo = &m_no_html_end_after[2];
    else if (m_s.compare(pos, 2, "<!") == 0 && pos + 2 < m_s.size() && is_ascii_alpha(m_s[pos + 2]))
        memo = &m_no_html_end_after[3];
    // Ordinary tags have no memo and are scanned each time. For the other kinds the memo starts at
    // SIZE_MAX, which lets the first scan through.
    if (!memo || pos < *memo) {
        if (auto end = scan_inline_html(m_s, pos)) {
            append_node({.kind = NodeKind::InlineHtml, .a = uint32_t(pos), .b = uint32_t(*end), .data = keep_text(view(pos, *end))});
            return *end;
        }
        if (memo)
            *memo = pos;
    }
    add_text(uint32_t(pos), uint32_t(pos + 1));
    return pos + 1;
}

size_t InlineParser::handle_entity(size_t pos)
{
    std::string decoded;
    if (auto end = scan_entity(m_s, pos, decoded)) {
        // Being a literal, the decoded character is not looked at again, so an entity for an
        // asterisk cannot open emphasis.
        add_literal(uint32_t(pos), uint32_t(*end), m_arena.keep(std::move(decoded)));
        return *end;
    }
    add_text(uint32_t(pos), uint32_t(pos + 1));
    return pos + 1;
}

size_t InlineParser::handle_dollar(size_t pos)
{
    const auto s = m_s;
    // Display math may hold anything but "$$" itself. If it would be empty, or has no closer, the
    // two signs become text together.
    if (pos + 1 < s.size() && s[pos + 1] == '$') {
        if (m_no_double_dollar_after == SIZE_MAX || pos + 2 < m_no_double_dollar_after) {
            size_t close = s.find("$$", pos + 2);
            if (close == std::string_view::npos) {
                m_no_double_dollar_after = pos + 2;
            } else if (close > pos + 2) {
                append_node({.kind = NodeKind::DisplayMath, .a = uint32_t(pos), .b = uint32_t(close + 2), .data = keep_text(view(pos + 2, close))});
                return close + 2;
            }
        }
        add_text(uint32_t(pos), uint32_t(pos + 2));
        return pos + 2;
    }
    // Inline math may not begin with whitespace, and its closer may not follow whitespace or stand
    // before a digit. In "$5 and $6" the second sign fails on the space before it, no third one is
    // found, and both stay text.
    if (pos + 1 < s.size() && !is_markdown_whitespace(s[pos + 1])
        && (m_no_dollar_after == SIZE_MAX || pos + 1 < m_no_dollar_after)) {
        size_t p = pos + 1;
        for (;;) {
            size_t close = s.find('$', p);
            if (close == std::string_view::npos) {
                // Apart from lying past the opener, whether a sign can close depends on its
                // neighbours alone, so those refused for this opener would be refused for later
                // ones, and the memo holds for them too.
                m_no_dollar_after = pos + 1;
                break;
            }
            bool good = close > pos + 1 && !is_markdown_whitespace(s[close - 1])
                && !(close + 1 < s.size() && is_ascii_digit(s[close + 1]));
            if (good) {
                append_node({.kind = NodeKind::InlineMath, .a = uint32_t(pos), .b = uint32_t(close + 1), .data = keep_text(view(pos + 1, close))});
                return close + 1;
            }
            if (close + 1 < s.size() && s[close + 1] == '$')
                break;
            p = close + 1;
            // Gives up once the refused signs lie more than 4096 bytes past the opener. The memo
            // is left alone, since nothing is known about the text further on.
            if (p - pos > 4096)
                break;
        }
    }
    add_text(uint32_t(pos), uint32_t(pos + 1));
    return pos + 1;
}

// Three dots become an ellipsis. A run of dashes is made up of em dashes for three and en dashes
// for two, with as few kinds as possible.
size_t InlineParser::handle_smart_period_or_dash(size_t pos)
{
    const auto s = m_s;
    if (s[pos] == '.') {
        if (s.substr(pos, 3) == "...") {
            add_literal(uint32_t(pos), uint32_t(pos + 3), "\u2026");
            return pos + 3;
        }
        add_text(uint32_t(pos), uint32_t(pos + 1));
        return pos + 1;
    }
    size_t end = pos;
    while (end < s.size() && s[end] == '-')
        ++end;
    size_t count = end - pos;
    if (count == 1) {
        add_text(uint32_t(pos), uint32_t(end));
        return end;
    }
    // 6 dashes give two em dashes and 4 give two en dashes; 5 give one of each, and 7 give one em
    // and two en dashes. The last case takes odd counts that leave 1 when divided by 3, of which 7
    // is the smallest, so count - 4 cannot go below zero.
    size_t em = 0, en = 0;
    if (count % 3 == 0) {
        em = count / 3;
    } else if (count % 2 == 0) {
        en = count / 2;
    } else if (count % 3 == 2) {
        em = (count - 2) / 3;
        en = 1;
    } else {
        em = (count - 4) / 3;
        en = 2;
    }
    std::string text;
    for (size_t i = 0; i < em; ++i)
        text += "\u2014";
    for (size_t i = 0; i < en; ++i)
        text += "\u2013";
    add_literal(uint32_t(pos), uint32_t(end), m_arena.keep(std::move(text)));
    return end;
}

// Writes one text event for each segment the run touches, because only within a segment is the
// text contiguous in the source. The events are views of the source, so nothing is copied.
void InlineParser::emit_text_run(uint32_t a, uint32_t b, size_t& hint, EventQueue& out)
{
    while (a < b) {
        size_t si = m_text->segment_index(a, hint);
        auto e = uint32_t(std::min<size_t>(b, m_text->segment_end(si)));
        const auto& segment = m_text->segments[si];
        size_t src = segment.src + (a - segment.buf);
        out.push(EventKind::Text, TagKind::Paragraph, m_source.substr(src, e - a), {src, src + (e - a)});
        a = e;
    }
}

// Must come after read() and before the first emit(), which picks up the node and the segment
// hints kept here.
void InlineParser::start_emitting()
{
    m_emit_next = m_first;
    m_begin_hint = m_end_hint = m_run_hint = 0;
}

// Writes events until the queue holds `limit` of them or the list ends, and returns true in the
// second case. The limit is checked between nodes only, so a text run over several segments may go
// a little past it.
bool InlineParser::emit(EventQueue& out, size_t limit)
{
    // The inner min keeps the subtraction from wrapping when the queue already holds more than the
    // limit.
    out.reserve_more(std::min<size_t>(m_nodes.size(), limit - std::min(limit, out.size())));
    size_t& begin_hint = m_begin_hint;
    size_t& end_hint = m_end_hint;
    size_t& run_hint = m_run_hint;
    auto source_range = [&](const Node& n) -> Range {
        size_t begin = m_text->to_source(n.a, begin_hint);
        // An empty range at offset 0 has no last byte to map. Other ends are mapped through the
        // last byte plus one, since the offset b itself may belong to the next segment, elsewhere
        // in the source.
        if (n.b == 0)
            return {begin, m_text->to_source(0, end_hint)};
        end_hint = begin_hint;
        return {begin, m_text->to_source(n.b - 1, end_hint) + 1};
    };
    uint32_t i = m_emit_next;
    while (i != none && out.size() < limit) {
        const Node& n = m_nodes[i];
        EventKind kind = EventKind::Text;
        switch (n.kind) {
        case NodeKind::Text: {
            uint32_t a = n.a, b = n.b;
            uint32_t j = n.next;
            // Joins neighbouring text nodes, among them delimiter runs that never paired. An
            // escaped character starts a new run, as the skipped backslash leaves a gap in the
            // offsets.
            while (j != none && m_nodes[j].kind == NodeKind::Text && m_nodes[j].a == b) {
                b = m_nodes[j].b;
                j = m_nodes[j].next;
            }
            // Runs partly used by emphasis or cut around brackets are simply shorter here; an
            // empty one writes nothing.
            if (a < b)
                emit_text_run(a, b, run_hint, out);
            i = j;
            continue;
        }
        case NodeKind::Literal: kind = EventKind::Text; break;
        case NodeKind::SoftBreak:
        case NodeKind::HardBreak:
            out.push(n.kind == NodeKind::SoftBreak ? EventKind::SoftBreak : EventKind::HardBreak, TagKind::Paragraph, {},
                     source_range(n));
            i = n.next;
            continue;
        case NodeKind::Code: kind = EventKind::Code; break;
        case NodeKind::InlineHtml: kind = EventKind::InlineHtml; break;
        case NodeKind::InlineMath: kind = EventKind::InlineMath; break;
        case NodeKind::DisplayMath: kind = EventKind::DisplayMath; break;
        case NodeKind::FootnoteReference: kind = EventKind::FootnoteReference; break;
        case NodeKind::TaskListMarker:
            out.push(EventKind::TaskListMarker, TagKind::Paragraph, {}, source_range(n), n.checked);
            i = n.next;
            continue;
        case NodeKind::Start:
        case NodeKind::End: {
            kind = n.kind == NodeKind::Start ? EventKind::Start : EventKind::End;
            if (n.data != none && m_links[n.data].kind == n.tag) {
                out.push_tag(kind, m_links[n.data], source_range(n));
            } else if (n.data != none) {
                Tag tag = m_links[n.data];
                tag.kind = n.tag;
                out.push_tag(kind, tag, source_range(n));
            } else {
                out.push(kind, n.tag, {}, source_range(n));
            }
            i = n.next;
            continue;
        }
        }
        out.push(kind, TagKind::Paragraph, node_text(n), source_range(n));
        i = n.next;
    }
    // The next batch goes on from this node.
    m_emit_next = i;
    return i == none;
}

}

/*
 * Walks and rewrites model trees: it turns them into event streams, gathers text and headings,
 * builds contents lists, takes out footnotes and wraps loose inline nodes in paragraphs. For text
 * edits, a run of inline nodes is collected into one string of scalar values that remembers which
 * leaf each stretch came from; a closure returns edits, and these are written back leaf by leaf.
 * Walks that go below one level recurse, so their stack depth follows the nesting of the model.
 * The remaining functions are text services for addresses, alert titles, HTML escaping,
 * lower-casing and UTF-8 conversion, and they keep no state between calls.
 */
#include "conversion/model/walkers.h"

#include <algorithm>
#include <cstdint>

#include <unicode/ucasemap.h>

#include "base/utf8.h"
#include "text/white_space.h"

namespace kavelu::conversion {

namespace {

template<typename Sink>
void visit_into(const std::vector<ModelNode>& nodes, Sink& sink)
{
    for (const auto& n : nodes) {
        markdown::Event e;
        if (n.element) {
            e.kind = EventKind::Start;
            e.tag = n.tag->view();
            sink(e);
            visit_into(n.children, sink);
            // The same event object is sent again with only its kind changed, so the end event
            // carries the tag of its start event.
            e.kind = EventKind::End;
            sink(e);
            continue;
        }
        e.kind = n.kind;
        e.text = n.text;
        e.checked = n.checked;
        sink(e);
    }
}

// An element counts for its start and end events plus those of its children: a paragraph with one
// text leaf gives 3. This has to agree with what visit_into sends.
size_t event_count(const std::vector<ModelNode>& nodes)
{
    size_t count = 0;
    for (const auto& n : nodes)
        count += n.element ? 2 + event_count(n.children) : 1;
    return count;
}

void flatten_into(const std::vector<ModelNode>& nodes, std::vector<markdown::Event>& out)
{
    // Counted first: a large model's stream is then allocated once.
    out.reserve(out.size() + event_count(nodes));
    auto sink = [&](const markdown::Event& e) { out.push_back(e); };
    visit_into(nodes, sink);
}

void inline_text_into(const std::vector<ModelNode>& nodes, std::string& out)
{
    for (const auto& n : nodes) {
        if (n.element) {
            inline_text_into(n.children, out);
            continue;
        }
        switch (n.kind) {
        case EventKind::Text:
        case EventKind::Code:
        case EventKind::InlineMath:
        case EventKind::DisplayMath:
            out += n.text;
            break;
        case EventKind::SoftBreak:
        case EventKind::HardBreak:
            out += '\n';
            break;
        default:
            break;
        }
    }
}

// Highlight marks stand in the model as raw inline HTML leaves. Only the two bare spellings match;
// a mark tag with attributes is treated as other inline HTML and becomes U+FFFC in the run.
bool is_mark(const ModelNode& n)
{
    return n.is_leaf(EventKind::InlineHtml) && (n.text == "<mark>" || n.text == "</mark>");
}

// One run of inline text being gathered: its characters and where each text leaf's
// characters stand in it.
struct Run {
    std::u32string chars;
    // One text leaf's stretch of the run, end exclusive. The decoded text is kept so that the leaf
    // can be rebuilt from it. The pointer leads into the walked tree, so the nodes must not move
    // until the run has been flushed.
    struct Piece {
        ModelNode* leaf;
        size_t begin;
        size_t end;
        std::u32string text;
    };
    std::vector<Piece> pieces;
};

// Appends one inline node to the run. Whatever cannot be edited or may not be entered becomes a
// single U+FFFC, so the text on its two sides does not look adjacent to the closure: "a", a
// picture and "b" give three characters, not "ab".
void add_inline(ModelNode& n, Run& run, const EntryTest& enter)
{
    if (n.element) {
        if (n.tag->kind == TagKind::Image || !enter(*n.tag)) {
            run.chars += U'\uFFFC';
            return;
        }
        for (auto& c : n.children)
            add_inline(c, run, enter);
        return;
    }
    switch (n.kind) {
    case EventKind::Text: {
        auto text = to_u32(n.text);
        size_t begin = run.chars.size();
        run.chars += text;
        // A leaf without characters is recorded as well, so that an insertion at its position has
        // a leaf to go into.
        run.pieces.push_back({ &n, begin, run.chars.size(), std::move(text) });
        break;
    }
    case EventKind::SoftBreak:
    case EventKind::HardBreak:
        run.chars += U'\n';
        break;
    case EventKind::TaskListMarker:
        break;
    default:
        if (!is_mark(n))
            run.chars += U'\uFFFC';
    }
}

// The edits written back in one pass over the run, whatever their number: each
// position keeps its character, takes an edit's text or is removed; an edit of no
// characters is put before the character at its start. An edit takes effect only
// where a text leaf holds its start or ends right before it (then the text goes at
// the end of that leaf); a later edit at the same start replaces an earlier one.
void apply_edits(Run& run, const std::vector<TextEdit>& edits)
{
    // The two largest values are states of a position; any other value in a slot is an index into
    // the edits.
    constexpr uint32_t Keep = UINT32_MAX;
    constexpr uint32_t Removed = UINT32_MAX - 1;
    size_t n = run.chars.size();
    // A leaf's end position counts as held too, hence n + 1 entries: a leaf at 0..3 holds
    // positions 0 to 3, and text can be inserted after the last character of the run.
    std::vector<bool> held(n + 1, false);
    for (const auto& p : run.pieces)
        std::fill(held.begin() + ptrdiff_t(p.begin), held.begin() + ptrdiff_t(p.end) + 1, true);
    std::vector<uint32_t> slot(n + 1, Keep);
    std::vector<std::pair<size_t, uint32_t>> insertions;
    for (size_t k = 0; k < edits.size(); ++k) {
        const auto& edit = edits[k];
        // The order of the tests matters: once start <= end and end <= n are known, start is a
        // valid index into the n + 1 entries.
        if (edit.end < edit.start || edit.end > n || !held[edit.start])
            continue;
        if (edit.start == edit.end) {
            insertions.emplace_back(edit.start, uint32_t(k));
            continue;
        }
        // The first position takes the whole replacement and the rest of the range is emptied, so
        // an edit that spans several leaves puts its text into one of them. Replacing 1..4 of
        // "abcdef" by "x" keeps "a", writes "x" for "b", removes "c" and "d", keeps "ef" and gives
        // "axef".
        slot[edit.start] = uint32_t(k);
        for (size_t q = edit.start + 1; q < edit.end; ++q)
            slot[q] = Removed;
    }
    // The sort is stable, so that insertions at one position stay in the order the closure gave
    // them.
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    size_t next_insertion = 0;
    // Writes what belongs at position q: the waiting insertions first, then the kept character,
    // the replacement or nothing. With in_leaf false, q is the position just after a leaf; a
    // character standing there is a break or a U+FFFC, which must not be copied into the leaf. The
    // insertion counter only moves forward, so positions have to be visited in rising order.
    auto emit_at = [&](size_t q, std::u32string& out, char32_t typed, bool in_leaf) {
        for (; next_insertion < insertions.size() && insertions[next_insertion].first == q; ++next_insertion)
            out += edits[insertions[next_insertion].second].text;
        uint32_t s = slot[q];
        if (s == Keep) {
            if (in_leaf)
                out += typed;
        } else if (s != Removed) {
            out += edits[s].text;
        }
    };
    std::u32string out;
    for (size_t k = 0; k < run.pieces.size(); ++k) {
        auto& p = run.pieces[k];
        while (next_insertion < insertions.size() && insertions[next_insertion].first < p.begin)
            ++next_insertion;
        out.clear();
        for (size_t q = p.begin; q < p.end; ++q)
            emit_at(q, out, p.text[q - p.begin], true);
        // The position right after the leaf, when no leaf holds it: its edit joins
        // the last leaf that ends there.
        size_t q = p.end;
        bool last_ending_here = k + 1 == run.pieces.size() || run.pieces[k + 1].end != q;
        bool inside_next = false;
        // Leaves without characters can begin at q too, so every piece that begins there is looked
        // at, not just the next one. If one of them has characters, it writes position q itself;
        // writing it here as well would put a replacement into the text twice.
        for (size_t j = k + 1; j < run.pieces.size() && run.pieces[j].begin == q; ++j)
            inside_next = inside_next || run.pieces[j].end > q;
        if (last_ending_here && !inside_next)
            emit_at(q, out, 0, false);
        p.leaf->text = to_utf8(out);
    }
}

// Ends the current run and empties it for the next one. A run with neither characters nor leaves
// is skipped, so blocks that follow each other directly cause no call of the closure.
void flush(Run& run, const TextClosure& closure)
{
    if (run.chars.empty() && run.pieces.empty())
        return;
    auto edits = closure(run.chars);
    if (!edits.empty())
        apply_edits(run, edits);
    run = {};
}

bool never_entered(TagKind kind)
{
    return kind == TagKind::CodeBlock || kind == TagKind::HtmlBlock || kind == TagKind::MetadataBlock;
}

}

void flatten_model(const std::vector<ModelNode>& nodes, std::vector<markdown::Event>& out)
{
    flatten_into(nodes, out);
}

std::vector<markdown::Event> flatten_model(const std::vector<ModelNode>& nodes)
{
    std::vector<markdown::Event> out;
    flatten_into(nodes, out);
    return out;
}

void visit_events(const std::vector<ModelNode>& nodes, const std::function<void(const markdown::Event&)>& sink)
{
    visit_into(nodes, sink);
}

std::string markdown_inline_text(const std::vector<ModelNode>& nodes)
{
    std::string out;
    inline_text_into(nodes, out);
    return out;
}

// Inline siblings gather in one run until a block element, an HTML leaf or the end of the list
// flushes it. The flush comes before a block's children are walked, so the closure sees the runs
// in document order. Edits change only the text of leaves and add or remove no nodes, which keeps
// the run's pointers valid.
void map_text_nodes(std::vector<ModelNode>& nodes, const TextClosure& closure, const EntryTest& enter)
{
    Run run;
    for (auto& n : nodes) {
        if (n.element && !is_inline_tag(n.tag->kind)) {
            flush(run, closure);
            if (!never_entered(n.tag->kind) && enter(*n.tag))
                map_text_nodes(n.children, closure, enter);
            continue;
        }
        if (n.is_leaf(EventKind::Html)) {
            flush(run, closure);
            continue;
        }
        add_inline(n, run, enter);
    }
    flush(run, closure);
}

void collect_headings(const std::vector<ModelNode>& nodes, std::vector<HeadingRecord>& out)
{
    for (const auto& n : nodes) {
        if (!n.element)
            continue;
        if (n.tag->kind == TagKind::Heading) {
            out.push_back({ markdown_inline_text(n.children), n.tag->level, n.tag->id });
            continue;
        }
        collect_headings(n.children, out);
    }
}

namespace {

// A gap is only remembered and is written before the next visible character, so gaps at either end
// vanish: " a \n b " gives "a b". Only space, tab, line feed and carriage return count as white
// space here; a no-break space stays as it is.
std::string title_text(std::string_view text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}

std::string export_title(const std::vector<ModelNode>& nodes, std::string_view fallback)
{
    std::vector<HeadingRecord> headings;
    collect_headings(nodes, headings);
    // Only the first heading is considered: when it has no visible text, the fallback is used even
    // if later headings have some.
    std::string title = headings.empty() ? std::string() : title_text(headings.front().text);
    return title.empty() ? title_text(fallback) : title;
}

namespace {

ModelNode toc_entry(const HeadingRecord& h, bool linked)
{
    ModelNode text = ModelNode::text_leaf(h.text);
    if (!linked)
        return text;
    ModelTag link;
    link.kind = TagKind::Link;
    link.dest_url = "#" + h.id;
    std::vector<ModelNode> children;
    children.push_back(std::move(text));
    return ModelNode::make(std::move(link), std::move(children));
}

}

// Headings at this level or further out become items. Each stretch of deeper headings becomes one
// sub-list in the item before it, built by the same function one level down.
ModelNode toc_list_from_headings(std::span<const HeadingRecord> headings, uint8_t level, bool linked)
{
    ModelNode list = ModelNode::make(TagKind::List);
    size_t i = 0;
    while (i < headings.size()) {
        if (headings[i].level <= level) {
            std::vector<ModelNode> item;
            item.push_back(toc_entry(headings[i], linked));
            list.children.push_back(ModelNode::make(TagKind::Item, std::move(item)));
            ++i;
            continue;
        }
        size_t j = i;
        while (j < headings.size() && headings[j].level > level)
            ++j;
        // A deeper stretch with no entry before it needs an item to hang on, so an empty one is
        // made. For levels 1, 3, 2 starting at level 1, the stretch 3, 2 goes down to level 2;
        // there 3 is placed under an empty item and 2 becomes the item after it.
        if (list.children.empty())
            list.children.push_back(ModelNode::make(TagKind::Item));
        list.children.back().children.push_back(
            toc_list_from_headings(headings.subspan(i, j - i), uint8_t(level + 1), linked));
        i = j;
    }
    return list;
}

void collect_footnote_definitions(std::vector<ModelNode>& nodes,
                                  std::vector<std::pair<std::string, std::vector<ModelNode>>>& out)
{
    std::vector<ModelNode> kept;
    kept.reserve(nodes.size());
    for (auto& n : nodes) {
        if (n.is(TagKind::FootnoteDefinition)) {
            // A definition written inside another one is a note of its own, listed
            // after it: left inside, it would stand as a block in the outer note's text.
            size_t at = out.size();
            out.emplace_back(std::move(n.tag->info), std::vector<ModelNode> {});
            collect_footnote_definitions(n.children, out);
            out[at].second = std::move(n.children);
            continue;
        }
        if (n.element)
            collect_footnote_definitions(n.children, out);
        kept.push_back(std::move(n));
    }
    nodes = std::move(kept);
}

namespace {

bool is_block(const ModelNode& n)
{
    if (!n.element)
        return n.kind == EventKind::Rule || n.kind == EventKind::Html;
    switch (n.tag->kind) {
    case TagKind::Paragraph:
    case TagKind::Heading:
    case TagKind::BlockQuote:
    case TagKind::CodeBlock:
    case TagKind::HtmlBlock:
    case TagKind::List:
    case TagKind::FootnoteDefinition:
    case TagKind::DefinitionList:
    case TagKind::Table:
    case TagKind::MetadataBlock:
        return true;
    default:
        return false;
    }
}

bool holds_picture(const std::vector<ModelNode>& nodes)
{
    for (const auto& n : nodes)
        if (n.is(TagKind::Image) || (n.element && holds_picture(n.children)))
            return true;
    return false;
}

// A run is content when it has text or a picture: a picture without alternative text
// still shows, and dropping it would lose it from every format.
void close_run(std::vector<ModelNode>& run, std::vector<ModelNode>& out)
{
    if (run.empty())
        return;
    if (holds_picture(run) || !trim_unicode_space(markdown_inline_text(run)).empty())
        out.push_back(ModelNode::make(TagKind::Paragraph, std::move(run)));
    // The vector may have been moved from, which leaves its content unspecified; clearing it makes
    // it ready for the next run.
    run.clear();
}

}

std::vector<ModelNode> wrap_loose_inlines(std::vector<ModelNode> nodes)
{
    std::vector<ModelNode> out, run;
    for (auto& n : nodes) {
        if (is_block(n)) {
            close_run(run, out);
            out.push_back(std::move(n));
        } else {
            run.push_back(std::move(n));
        }
    }
    close_run(run, out);
    return out;
}

bool holds_blocks(const ModelNode& node)
{
    return std::any_of(node.children.begin(), node.children.end(), [](const ModelNode& child) { return is_block(child); });
}

// Matches one of the fixed lower-case prefixes, runs on to white space, an angle bracket, a double
// quote or U+FFFC, and then gives back trailing punctuation. What stands before the start position
// is not looked at; that is left to the caller.
size_t starts_address(const char32_t* chars, size_t count, size_t at)
{
    // Every prefix begins with one of these four letters: anything else is no address.
    if (at >= count || std::u32string_view(U"fhmw").find(chars[at]) == std::u32string_view::npos)
        return 0;
    static constexpr std::u32string_view prefixes[] = { U"https://", U"http://", U"ftp://", U"mailto:", U"www." };
    std::u32string_view rest(chars + at, count - at);
    size_t prefix = 0;
    for (auto p : prefixes)
        if (rest.starts_with(p)) {
            prefix = p.size();
            break;
        }
    if (prefix == 0)
        return 0;
    size_t end = prefix;
    size_t opening = 0, closing = 0;
    while (end < rest.size()) {
        char32_t c = rest[end];
        if (is_unicode_space(c) || c == U'<' || c == U'>' || c == U'"' || c == U'\uFFFC')
            break;
        opening += c == U'(';
        closing += c == U')';
        ++end;
    }
    while (end > prefix) {
        char32_t c = rest[end - 1];
        if (std::u32string_view(U".,:;!?'*_~").find(c) != std::u32string_view::npos) {
            --end;
            continue;
        }
        // A closing bracket is given back only while closing ones outnumber opening ones. With
        // "x(y))." after the prefix, the full stop goes first, then one bracket (2 closing against
        // 1 opening); at 1 against 1 the loop stops and "x(y)" stays.
        if (c == U')' && closing > opening) {
            --closing;
            --end;
            continue;
        }
        break;
    }
    return end;
}

// The apostrophe is not replaced, so the result fits element text and attribute values in double
// quotes, but not values in single quotes.
void escape_html(std::string_view text, std::string& out)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

std::string_view alert_kind_name(AlertKind kind)
{
    switch (kind) {
    case AlertKind::Note: return "note";
    case AlertKind::Tip: return "tip";
    case AlertKind::Important: return "important";
    case AlertKind::Warning: return "warning";
    case AlertKind::Caution: return "caution";
    default: return "";
    }
}

std::string alert_title(AlertKind kind, const std::map<std::string, std::string>& titles)
{
    std::string name(alert_kind_name(kind));
    if (auto it = titles.find(name); it != titles.end())
        return it->second;
    // The built-in names are lower-case ASCII, so shifting the first letter is enough: "tip"
    // becomes "Tip". A kind without a name has no first letter to change.
    if (!name.empty())
        name[0] = char(name[0] - 'a' + 'A');
    return name;
}


// Pure ASCII text takes a short way that does not need ICU; other text goes through ICU's case
// mapping. If ICU reports a failure, the text comes back unchanged.
std::string unicode_lower(std::string_view text)
{
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    // Lower-casing can lengthen UTF-8 text, so some spare room is given. Twenty letters U+0130
    // take 40 bytes and become 60, more than the 56 available; ICU then reports the length it
    // needs and the call is made again with a buffer of that size.
    std::string out(text.size() + 16, '\0');
    status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map, out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(size_t(length));
        // ICU functions do nothing when they are entered with a failed status, so it must be reset
        // before the second call.
        status = U_ZERO_ERROR;
        length = ucasemap_utf8ToLower(map, out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), &status);
    }
    ucasemap_close(map);
    if (U_FAILURE(status))
        return std::string(text);
    out.resize(size_t(length));
    return out;
}

// The result has one element for each scalar value, so positions in it count characters and not
// bytes, as the offsets in TextEdit do.
std::u32string to_u32(std::string_view utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        auto d = text::decode_utf8_at(utf8, i);
        out += d.scalar;
        i += d.length;
    }
    return out;
}

std::string to_utf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        text::append_utf8(out, c);
    return out;
}

}

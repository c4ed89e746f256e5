/*
 * Turns Markdown text into the conversion model by folding the parser's event stream into a tree.
 * The main loop first looks ahead for contents markers and backslash-bracket math, which it takes
 * from the source text, and hands the remaining events on one by one. A stack holds the open
 * elements: a start event pushes an entry, and the end event pops it into its parent's children.
 * Raw HTML passes through the sanitiser on the way. Once the tree stands, highlight marks are
 * converted and the headings receive their anchors.
 */
#include "conversion/model/parse_model.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "conversion/model/heading_slugs.h"
#include "conversion/model/highlight_marks.h"
#include "conversion/html/html_import.h"
#include "conversion/model/walkers.h"
#include "markdown/parser.h"

namespace kavelu::conversion {

namespace {

using markdown::Event;

// Trims the end only: the helper trims both sides, and the front is then put back by measuring
// from the start of `s`, so " ab " becomes " ab".
std::string_view trim_end_space(std::string_view s)
{
    std::string_view t = trim_unicode_space(s);
    if (t.empty())
        return {};
    return s.substr(0, size_t(t.data() - s.data()) + t.size());
}

// The parser's events with a look-ahead: the checks for contents markers and math read
// ahead to the end of a paragraph or of a math run, never further, so the document's
// events are never all held at once.
class Lookahead {
public:
    explicit Lookahead(markdown::Parser& parser)
        : m_parser(parser)
    {
    }
    // Returns the event `k` places ahead, or null past the end of the stream. The pointer lasts
    // only until the next `peek` or `drop`, since the buffer may grow and move or be cleared.
    const Event* peek(size_t k)
    {
        while (m_buffer.size() - m_front <= k) {
            auto e = m_parser.next();
            if (!e)
                return nullptr;
            m_buffer.push_back(*e);
        }
        return &m_buffer[m_front + k];
    }
    void drop(size_t n)
    {
        // Dropping advances an index, and the storage is reused once all buffered events are
        // spent. `n` must not exceed the number of events already peeked, or the subtraction in
        // `peek` would wrap round.
        m_front += n;
        if (m_front == m_buffer.size()) {
            m_buffer.clear();
            m_front = 0;
        }
    }

private:
    markdown::Parser& m_parser;
    std::vector<Event> m_buffer;
    size_t m_front = 0;
};

struct Builder {
    std::string_view source;
    Lookahead& events;
    std::vector<LocalizedMessage>& warnings;
    struct Open {
        ModelTag tag;
        std::vector<ModelNode> children;
        // An HTML block's lines so far: the parser gives one event a line, and the
        // block is one fragment to the sanitiser, so that a comment or a table written
        // over several lines is read as a whole.
        std::string html;
    };
    // The bottom entry stands for the document itself. `run` pushes it first and end events never
    // pop it, so `stack.back()` is valid throughout.
    std::vector<Open> stack;

    std::vector<ModelNode>& current() { return stack.back().children; }
    bool top_level() const { return stack.size() == 1; }

    std::string_view source_of(const Event& e) const
    {
        // A range that does not fit the source yields an empty view, which matches neither the
        // contents marker nor display math.
        if (e.range.end > source.size() || e.range.begin > e.range.end)
            return {};
        return source.substr(e.range.begin, e.range.end - e.range.begin);
    }

    // The number of events from a start event through its end event.
    size_t through_end()
    {
        // The next event must be a start, or the unsigned depth would wrap. For start, text, end
        // the answer is 3; if the stream ends early, it is the number of events left.
        size_t depth = 0;
        for (size_t k = 0;; ++k) {
            const Event* e = events.peek(k);
            if (!e)
                return k;
            if (e->kind == EventKind::Start)
                ++depth;
            else if (e->kind == EventKind::End && --depth == 0)
                return k + 1;
        }
    }

    bool after_lone_backslash(const Event& e) const
    {
        // Looks at the source just before the event, as the backslash itself is not part of the
        // event's range. In `\(` the bracket follows one backslash and counts; in `\\(` the
        // backslash is itself escaped, so it does not.
        size_t b = e.range.begin;
        return b >= 1 && b <= source.size() && source[b - 1] == '\\' && !(b >= 2 && source[b - 2] == '\\');
    }

    bool opens_math(const Event& e) const
    {
        return e.kind == EventKind::Text && after_lone_backslash(e) && e.range.begin < source.size()
            && source[e.range.begin] == '(';
    }

    // Inline math written \(…\): how far ahead its closing event stands, or none.
    std::optional<size_t> math_closer()
    {
        // Tracks nesting relative to the opening bracket. The closer must stand in the same
        // element and on the same line: the end of the enclosing element or a line break gives up
        // the search, and a closing bracket inside nested emphasis is passed over.
        long depth = 0;
        for (size_t j = 1;; ++j) {
            const Event* next = events.peek(j);
            if (!next)
                return std::nullopt;
            const Event& e = *next;
            switch (e.kind) {
            case EventKind::Start:
                ++depth;
                break;
            case EventKind::End:
                if (--depth < 0)
                    return std::nullopt;
                break;
            case EventKind::SoftBreak:
            case EventKind::HardBreak:
                return std::nullopt;
            case EventKind::Text:
                if (depth == 0 && after_lone_backslash(e) && e.range.begin < source.size()
                    && source[e.range.begin] == ')')
                    return j;
                break;
            default:
                break;
            }
        }
    }

    Result<void> add_html(std::string_view html, bool inline_context);
    Result<void> place(const Event& e);
    Result<void> run();
};

Error depth_error()
{
    return Error::localized(LocalizedMessage("backend.limit")
                                .message_with_label("subject", "backend.depth")
                                .message_with_str("limit", std::to_string(model_depth_limit)));
}

// One fragment of raw HTML into the innermost open element: a break tag as a hard
// break, anything else through the sanitiser.
Result<void> Builder::add_html(std::string_view html, bool inline_context)
{
    // Break tags return before the warning is added, so they do not count as sanitised HTML.
    if (is_break_tag(html)) {
        current().push_back(ModelNode::leaf(EventKind::HardBreak));
        return {};
    }
    warnings.push_back(LocalizedMessage("backend.htmlSanitized"));
    // Anywhere but directly in an HTML block or at the top level, only inline nodes are allowed
    // in, so that a paragraph or heading cannot receive blocks.
    inline_context = inline_context || stack.back().tag.kind != TagKind::HtmlBlock;
    auto nodes = inline_context && stack.size() > 1 ? TRY(import_inline_html(html, warnings))
                                                    : TRY(import_html_block(html, warnings));
    for (auto& n : nodes)
        current().push_back(std::move(n));
    return {};
}

Result<void> Builder::place(const Event& e)
{
    switch (e.kind) {
    case EventKind::Start:
        // The tag is copied into its owning form, since the element stays open while further
        // events are read.
        stack.push_back({ ModelTag::from(e.tag), {}, {} });
        return {};
    case EventKind::End: {
        // An end event without an open element is ignored, which protects the document's own
        // entry.
        if (stack.size() <= 1)
            return {};
        // The gathered lines must be converted before the entry is popped: `add_html` appends to
        // the innermost open element and reads its tag to choose between block and inline import.
        if (!stack.back().html.empty()) {
            std::string html = std::move(stack.back().html);
            TRY(add_html(html, false));
        }
        Open open = std::move(stack.back());
        stack.pop_back();
        // Front matter is dropped here together with the children it gathered.
        if (open.tag.kind == TagKind::MetadataBlock)
            return {};
        // A block that held nothing but one break tag becomes a paragraph with a hard break,
        // rather than an HTML block.
        if (open.tag.kind == TagKind::HtmlBlock && open.children.size() == 1
            && open.children[0].is_leaf(EventKind::HardBreak)) {
            current().push_back(ModelNode::make(TagKind::Paragraph, std::move(open.children)));
            return {};
        }
        current().push_back(ModelNode::make(std::move(open.tag), std::move(open.children)));
        return {};
    }
    case EventKind::Html:
    case EventKind::InlineHtml:
        // Break tags on lines of their own at the start of a block are hard breaks;
        // from the first other line on, the block's lines gather into one fragment.
        if (e.kind == EventKind::Html && stack.back().tag.kind == TagKind::HtmlBlock
            && !(stack.back().html.empty() && is_break_tag(e.text))) {
            // The text waits here until the block's end event. For the lines `<br>`, `<p>a`,
            // `<br>`, `</p>`, the first becomes a hard break at once and the other three form one
            // fragment, so order is kept.
            stack.back().html += e.text;
            return {};
        }
        return add_html(e.text, e.kind == EventKind::InlineHtml);
    default: {
        // The text is copied because the model must own it.
        ModelNode leaf = ModelNode::leaf(e.kind, std::string(e.text));
        leaf.checked = e.checked;
        current().push_back(std::move(leaf));
        return {};
    }
    }
}

Result<void> Builder::run()
{
    stack.push_back({});
    while (const Event* next = events.peek(0)) {
        // A copy, because the look-ahead below may move the buffer that `next` points into.
        const Event e = *next;
        if (e.kind == EventKind::Start && e.tag.kind == TagKind::Paragraph && top_level()) {
            std::string_view text = trim_end_space(source_of(e));
            if (text.size() == 5) {
                if (ascii_equal_folded(text, "[toc]")) {
                    // The marker is placed straight into the model and does not pass the
                    // sanitiser, which handles only HTML events.
                    current().push_back(ModelNode::leaf(EventKind::Html, std::string(toc_marker)));
                    events.drop(through_end());
                    continue;
                }
            }
            // The test uses the paragraph's source, so the formula is kept as written, whatever
            // events the parser made of it. Only brackets with a line break between them count
            // here: `\[`, `x`, `\]` on three lines gives "\nx\n" as the formula.
            if (text.size() >= 4 && text.starts_with("\\[") && text.ends_with("\\]")) {
                std::string_view inner = text.substr(2, text.size() - 4);
                if (inner.find('\n') != std::string_view::npos) {
                    std::vector<ModelNode> math;
                    math.push_back(ModelNode::leaf(EventKind::DisplayMath, std::string(inner)));
                    current().push_back(ModelNode::make(TagKind::Paragraph, std::move(math)));
                    events.drop(through_end());
                    continue;
                }
            }
        }
        if (opens_math(e)) {
            if (auto closer = math_closer()) {
                const Event c = *events.peek(*closer);
                // The range runs from after the opening bracket to the backslash before the
                // closing one. In `\(x\)` at offset 0 the brackets stand at 1 and 4, so it is 2 to
                // 3, which is "x".
                size_t from = e.range.begin + 1, to = c.range.begin - 1;
                std::string_view math = from <= to ? source.substr(from, to - from) : std::string_view();
                // Empty math, or math with white space at either edge, is not accepted; the
                // opening bracket then goes on as ordinary text.
                if (!math.empty() && trim_unicode_space(math).size() == math.size()) {
                    current().push_back(ModelNode::leaf(EventKind::InlineMath, std::string(math)));
                    // The closing event may carry more text after its bracket, which must not be
                    // lost: ") and" leaves " and".
                    if (c.text.size() > 1)
                        current().push_back(ModelNode::text_leaf(std::string(c.text.substr(1))));
                    events.drop(*closer + 1);
                    continue;
                }
            }
        }
        // The document's own entry counts too, so the size reaches 129 when 128 elements are open,
        // and the next event to get here fails, even an end event.
        if (stack.size() >= model_depth_limit + 1)
            return fail(depth_error());
        TRY(place(e));
        events.drop(1);
    }
    return {};
}

void set_heading_ids(std::vector<ModelNode>& nodes, const std::vector<std::string>& ids, size_t& next)
{
    // Walks in document order, with `next` shared across the recursion, so the ids must be listed
    // in that same order. Headings beyond the end of the list keep the id they have.
    for (auto& n : nodes) {
        if (!n.element)
            continue;
        if (n.tag->kind == TagKind::Heading) {
            if (next < ids.size()) {
                n.tag->id = ids[next++];
                n.tag->has_id = true;
            }
            continue;
        }
        set_heading_ids(n.children, ids, next);
    }
}

}

bool is_break_tag(std::string_view html)
{
    std::string_view t = trim_unicode_space(html);
    if (t.size() < 4)
        return false;
    std::string lower = ascii_lower(t);
    if (!lower.starts_with("<br") || lower.back() != '>')
        return false;
    // Takes what stands between "<br" and ">": "<BR/>" leaves "/" and passes, while a tag with
    // attributes leaves more and is not a break tag.
    std::string_view between = trim_unicode_space(std::string_view(lower).substr(3, lower.size() - 4));
    return between.empty() || between == "/";
}

Result<ConversionModel> parse_conversion_model(std::string_view text, std::vector<LocalizedMessage>& warnings)
{
    markdown::Parser parser(text, model_options);
    Lookahead events(parser);
    Builder builder { text, events, warnings, {} };
    TRY(builder.run());
    ConversionModel model = std::move(builder.stack.front().children);
    // Done before the headings are collected, so their texts are read from the tree with the marks
    // already converted.
    convert_highlight_marks(model);
    std::vector<HeadingRecord> headings;
    collect_headings(model, headings);
    std::vector<std::string> texts;
    texts.reserve(headings.size());
    for (auto& h : headings)
        texts.push_back(std::move(h.text));
    // Texts and ids run in parallel, one id for a heading, which is what lets the walk below hand
    // them out by position.
    auto ids = unique_heading_slugs(texts);
    size_t next = 0;
    set_heading_ids(model, ids, next);
    return model;
}

}

/*
 * Walks an event stream once, with a stack of the Start events still open, and describes the first
 * broken rule it meets. An End must close the innermost open Start. Any other event is held
 * against its previous sibling, its parent's range and, through leaf_matches, the slice of source
 * that its range covers. The bounds test on the range comes first because the later steps cut
 * slices by that range.
 */
#include "markdown/range_check.h"

#include <vector>

namespace kavelu::markdown {

namespace {

std::string describe(size_t index, const Event& e, std::string_view what)
{
    return "event " + std::to_string(index) + " (kind " + std::to_string(int(e.kind)) + ", range "
        + std::to_string(e.range.begin) + ".." + std::to_string(e.range.end) + "): " + std::string(what);
}

// A code or HTML block line: its text is the line with one line feed, perhaps after
// the spaces of a split tab.
bool is_raw_line_of(std::string_view text, std::string_view slice)
{
    // The text must end in a line feed, while the slice may lack one, as on a last line without a
    // line ending.
    if (text.empty() || text.back() != '\n')
        return false;
    text.remove_suffix(1);
    if (!slice.empty() && slice.back() == '\n')
        slice.remove_suffix(1);
    if (!slice.empty() && slice.back() == '\r')
        slice.remove_suffix(1);
    // Drops leading spaces only while the text is longer than the slice, so spaces that the slice
    // itself holds stay: text "  x" against slice "x" loses two.
    while (text.size() > slice.size() && text.front() == ' ')
        text.remove_prefix(1);
    return text == slice;
}

bool leaf_matches(const Event& e, std::string_view slice)
{
    switch (e.kind) {
    case EventKind::Text:
        if (e.text == slice || is_raw_line_of(e.text, slice))
            return true;
        // A character reference, or a typographic replacement.
        return !slice.empty() && (slice[0] == '&' || slice[0] == '\'' || slice[0] == '"' || slice[0] == '.' || slice[0] == '-'
                                  || slice.find_first_of("\r\n") != std::string_view::npos);
    case EventKind::Html:
        return e.text == slice || is_raw_line_of(e.text, slice);
    case EventKind::InlineHtml:
        return e.text == slice || slice.find_first_of("\r\n") != std::string_view::npos || slice.find('\r') != std::string_view::npos;
    case EventKind::Code:
    case EventKind::InlineMath:
    case EventKind::DisplayMath: {
        if (slice.find_first_of("\r\n") != std::string_view::npos || slice.find(e.text) != std::string_view::npos)
            return true;
        // In a table cell an escaped pipe stands for a pipe, in code too.
        std::string unescaped;
        // Drops each backslash that stands before a pipe: a slice holding a\|b is searched as a|b.
        for (size_t i = 0; i < slice.size(); ++i) {
            if (!(slice[i] == '\\' && i + 1 < slice.size() && slice[i + 1] == '|'))
                unescaped += slice[i];
        }
        return unescaped.find(e.text) != std::string::npos;
    }
    case EventKind::FootnoteReference:
        // The three extra bytes are "[^" and "]": the slice "[^ab]" has 5 bytes for the text "ab".
        if (slice.size() == e.text.size() + 3 && slice.substr(2, e.text.size()) == e.text)
            return true;
        // A label over lines is read as the inline text has it: a line feed for each line
        // ending, without what opens the next line (its indent, a quotation's marker).
        return slice.starts_with("[^") && slice.ends_with(']') && slice.find_first_of("\r\n") != std::string_view::npos;
    default:
        return true;
    }
}

}

std::optional<std::string> find_range_fault(std::string_view source, std::span<const Event> events)
{
    // An open Start: its index in events, and where its latest child began. The latter starts as
    // the element's own begin.
    struct Open {
        size_t index;
        size_t last_begin;
    };
    std::vector<Open> stack;
    size_t top_last_begin = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.range.begin > e.range.end || e.range.end > source.size())
            return describe(i, e, "range outside the source");
        // An End skips the sibling test below: its range repeats the Start's, so it begins no
        // later than the children already seen.
        if (e.kind == EventKind::End) {
            if (stack.empty())
                return describe(i, e, "end without start");
            const Event& s = events[stack.back().index];
            if (s.tag.kind != e.tag.kind)
                return describe(i, e, "end of another element");
            if (!(s.range == e.range))
                return describe(i, e, "end range differs from start range");
            stack.pop_back();
            continue;
        }
        // This reference points into the stack, so it must not be used after the push_back below,
        // which may move the entries.
        size_t& last_begin = stack.empty() ? top_last_begin : stack.back().last_begin;
        if (e.range.begin < last_begin)
            return describe(i, e, "before its previous sibling");
        last_begin = e.range.begin;
        if (!stack.empty()) {
            const Event& parent = events[stack.back().index];
            if (e.range.begin < parent.range.begin || e.range.end > parent.range.end)
                return describe(i, e, "outside its element");
        }
        if (!leaf_matches(e, source.substr(e.range.begin, e.range.end - e.range.begin)))
            return describe(i, e, "text is not the source's");
        if (e.kind == EventKind::Start)
            stack.push_back({i, e.range.begin});
    }
    // Several elements may still be open here; the innermost is reported.
    if (!stack.empty())
        return describe(stack.back().index, events[stack.back().index], "start without end");
    return std::nullopt;
}

}

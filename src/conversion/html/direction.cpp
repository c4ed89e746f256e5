/*
 * Renders a model to HTML and then edits that string to set reading directions. Paragraphs,
 * headings, list items and cells are first marked "auto"; marks whose element has no letter of its
 * own may then become "rtl" according to the marks around them. Code blocks are fixed left to
 * right, and a table takes its direction from the first letter inside it. Everything works on byte
 * offsets and literal tag text, so it depends on the exact form in which tags are written.
 */
#include "conversion/html/direction.h"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "conversion/model/walkers.h"
#include "markdown/html_renderer.h"

namespace kavelu::conversion {

namespace {

bool is_right_to_left(char32_t c)
{
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)
        || (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// ASCII letters are settled by comparison and the rest below 0xAA, such as digits and punctuation,
// is turned down without asking ICU.
bool is_letter(char32_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// Expects a letter: anything outside the right-to-left ranges, even a digit or a space, would come
// out as left to right.
Direction direction_of(char32_t c)
{
    return is_right_to_left(c) ? Direction::RightToLeft : Direction::LeftToRight;
}

bool is_word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The tag name at `at` (just after "<") when it is p, h1 to h6, li, td or th.
std::size_t marked_name_length(std::string_view html, std::size_t at)
{
    // Only the start of the name is compared, so "pre" also gives 1. Callers must check what
    // follows: mark_auto turns "<pre>" down because "r" is neither a space nor ">".
    auto rest = html.substr(at);
    if (rest.starts_with('p'))
        return 1;
    if (rest.size() >= 2) {
        if (rest[0] == 'h' && rest[1] >= '1' && rest[1] <= '6')
            return 2;
        auto two = rest.substr(0, 2);
        if (two == "li" || two == "td" || two == "th")
            return 2;
    }
    return 0;
}

// Whether a tag that ends an element's own text starts at `at` (on its "<").
bool is_block_boundary(std::string_view html, std::size_t at)
{
    // The slash is skipped, so closing tags count as well and an element's text ends at its own
    // "</p>" at the latest.
    std::size_t name = at + 1;
    if (name < html.size() && html[name] == '/')
        ++name;
    static constexpr std::string_view Names[] = { "blockquote", "table", "thead", "tbody", "pre", "div", "li",
                                                  "td",         "th",    "tr",    "ul",    "ol",  "p" };
    auto rest = html.substr(std::min(name, html.size()));
    // The name must end here, so that "tr" does not match "<track>". The end of the input also
    // ends a name.
    auto ends_word = [&](std::size_t length) { return length >= rest.size() || !is_word_char(rest[length]); };
    if (rest.size() >= 2 && rest[0] == 'h' && rest[1] >= '1' && rest[1] <= '6' && ends_word(2))
        return true;
    for (auto n : Names)
        if (rest.starts_with(n) && ends_word(n.size()))
            return true;
    return false;
}

// The direction of the first letter of an element's own text, starting at `from`:
// tags and character references are not text; a block boundary ends it.
Direction own_text_direction(std::string_view html, std::size_t from)
{
    std::size_t at = from;
    while (at < html.size()) {
        char c = html[at];
        if (c == '<') {
            if (is_block_boundary(html, at))
                return Direction::None;
            // A "<" that no ">" follows is read as ordinary text below.
            auto close = html.find('>', at);
            if (close != std::string_view::npos) {
                at = close + 1;
                continue;
            }
        } else if (c == '&') {
            std::size_t end = at + 1;
            while (end < html.size()
                   && ((is_word_char(html[end]) && html[end] != '_') || html[end] == '#'))
                ++end;
            // A complete reference is jumped over; otherwise the "a" of "&amp;" would pass for a
            // left-to-right letter. Without the semicolon the "&" is plain text.
            if (end > at + 1 && end < html.size() && html[end] == ';') {
                at = end + 1;
                continue;
            }
        }
        auto decoded = text::decode_utf8_at(html, at);
        if (is_letter(decoded.scalar))
            return direction_of(decoded.scalar);
        // Moves at least one byte even if nothing was decoded, so the loop always ends.
        at += decoded.length ? decoded.length : 1;
    }
    return Direction::None;
}

// The direction of a table's inner HTML with its tags removed (references kept).
Direction table_direction(std::string_view inner)
{
    // Block boundaries do not stop this search, unlike own_text_direction: empty leading cells are
    // passed over until some cell has a letter.
    std::size_t at = 0;
    while (at < inner.size()) {
        if (inner[at] == '<') {
            auto close = inner.find('>', at);
            if (close != std::string_view::npos) {
                at = close + 1;
                continue;
            }
        }
        auto decoded = text::decode_utf8_at(inner, at);
        if (is_letter(decoded.scalar))
            return direction_of(decoded.scalar);
        at += decoded.length ? decoded.length : 1;
    }
    return Direction::None;
}

std::string mark_auto(std::string_view html)
{
    std::string out;
    out.reserve(html.size() + html.size() / 8);
    std::size_t copied = 0;
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        std::size_t length = marked_name_length(html, at + 1);
        std::size_t after = at + 1 + length;
        // Closing tags drop out here too, because the "/" after "<" gives length 0.
        if (length == 0 || after >= html.size() || (html[after] != ' ' && html[after] != '>'))
            continue;
        // For "<p>" at 0, `after` is 2: "<p" is copied, the attribute added, and the ">" follows
        // with the next copy.
        out.append(html, copied, after - copied);
        out += " dir=\"auto\"";
        copied = after;
    }
    out.append(html, copied);
    return out;
}

// One marked element: `auto_at` is the offset of its attribute's value, and the direction is None
// if its own text has no letter.
struct Mark {
    std::size_t auto_at = 0;
    bool item = false;
    Direction direction = Direction::None;
};

std::vector<Mark> read_marks(std::string_view html)
{
    static constexpr std::string_view Attribute = " dir=\"auto\"";
    std::vector<Mark> marks;
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        std::size_t length = marked_name_length(html, at + 1);
        std::size_t attribute = at + 1 + length;
        if (length == 0 || html.substr(attribute, Attribute.size()) != Attribute)
            continue;
        auto close = html.find('>', attribute + Attribute.size());
        if (close == std::string_view::npos)
            continue;
        bool item = html.substr(at + 1, 2) == "li";
        auto direction = own_text_direction(html, close + 1);
        // An item whose text sits in an inner paragraph has none of its own, since "<p" ends the
        // search. It is left out, and the paragraph's mark speaks for it.
        if (direction == Direction::None && item)
            continue;
        // Six bytes, the space, "dir=" and the opening quote, lie before the value.
        marks.push_back({ attribute + 6, item, direction });
    }
    return marks;
}

// The positions of the marks without a letter that run right to left, ascending.
std::vector<std::size_t> neutral(const std::vector<Mark>& marks)
{
    // Marks before the first letter wait for it; later ones take the direction last seen. For
    // none, right, none, left, none the first and third are chosen, and the fifth, after
    // left-to-right text, stays "auto".
    std::vector<std::size_t> waiting, chosen;
    Direction context = Direction::None;
    for (const auto& m : marks) {
        if (m.direction != Direction::None) {
            if (context == Direction::None && m.direction == Direction::RightToLeft)
                chosen.insert(chosen.end(), waiting.begin(), waiting.end());
            waiting.clear();
            context = m.direction;
        } else if (context == Direction::RightToLeft) {
            chosen.push_back(m.auto_at);
        } else if (context == Direction::None) {
            waiting.push_back(m.auto_at);
        }
    }
    // add_direction_attributes edits from the back and relies on this order.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

std::string replace_all(std::string_view html, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (auto at = html.find(from); at != std::string_view::npos; at = html.find(from, at + from.size())) {
        out.append(html, copied, at - copied);
        out += to;
        copied = at + from.size();
    }
    out.append(html, copied);
    return out;
}

std::string directed(std::string_view html)
{
    static constexpr std::string_view Open = "<table>";
    static constexpr std::string_view Close = "</table>";
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (auto at = html.find(Open); at != std::string_view::npos; at = html.find(Open, at)) {
        auto inner = at + Open.size();
        auto end = html.find(Close, inner);
        // A table without an end tag stops the loop, and the rest is copied unchanged after it.
        if (end == std::string_view::npos)
            break;
        out.append(html, copied, at - copied);
        out += table_direction(html.substr(inner, end - inner)) == Direction::RightToLeft ? "<table dir=\"rtl\">" : "<table>";
        out.append(html, inner, end - inner);
        out += Close;
        // The search resumes behind the closing tag, so a "<table>" inside the copied part is not
        // handled separately.
        copied = at = end + Close.size();
    }
    out.append(html, copied);
    return out;
}

}

// Meant for plain text: tags and references are not skipped, so the letters in them would count.
Direction first_strong_direction(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        auto decoded = text::decode_utf8_at(text, at);
        if (is_letter(decoded.scalar))
            return direction_of(decoded.scalar);
        at += decoded.length ? decoded.length : 1;
    }
    return Direction::None;
}

// The renderer writes into `out` through a reference, so finish() has to come before the return.
std::string render_events_html(const std::vector<ModelNode>& nodes)
{
    std::string out;
    markdown::HtmlRenderer renderer(out);
    visit_events(nodes, [&](const markdown::Event& e) { renderer.feed(e); });
    renderer.finish();
    return out;
}

std::string add_direction_attributes(const ConversionModel& model)
{
    std::string html = mark_auto(render_events_html(model));
    // The offsets hold for `html` exactly as it is here; the code block and table edits insert
    // text and therefore wait until the values are replaced.
    auto chosen = neutral(read_marks(html));
    // From the end, so that each shorter value leaves the positions before it in place.
    for (auto at = chosen.rbegin(); at != chosen.rend(); ++at)
        html.replace(*at, 4, "rtl");
    return directed(replace_all(html, "<pre>", "<pre dir=\"ltr\">"));
}

}

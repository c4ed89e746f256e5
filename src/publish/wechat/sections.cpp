/*
 * Turns article HTML into one root section by parsing it to a node tree, rewriting that tree in
 * passes and writing it out again. wechat_sections runs the passes in order: notes, headings, code
 * white space, then figures, which are recognised by the placeholder still standing in a picture's
 * src. Heading and figure rewrites take an element by value and return the nodes that stand in its
 * place. settle_wechat_figures and wechat_pt_to_px are not part of that run; the former works on
 * the wx-figure and wx-step sections that wechat_figures builds, once their pictures are placed or
 * replaced by step texts.
 */
#include "publish/wechat/sections.h"

#include <cmath>
#include <cstdio>

#include "base/ascii.h"

#include "conversion/model/walkers.h"
#include "publish/dom_helpers.h"

namespace kavelu::publish::wechat {

namespace {

constexpr std::string_view NoBreak = "\u00a0";

std::vector<DomNode> one_of(DomNode node)
{
    std::vector<DomNode> nodes;
    nodes.push_back(std::move(node));
    return nodes;
}

// The level is read from the exact lower-case names h1 to h6; 0 means the element is not a
// heading.
int heading_level_of(const DomElement& element)
{
    const std::string& name = element.name;
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        return name[1] - '0';
    return 0;
}

// Shared by the whole recursion through one pre, so a line begun inside one element is still known
// to be begun in the next. Only line_start carries over between text nodes, because pending is
// written out at the end of each.
struct PreState {
    std::size_t pending = 0;
    bool line_start = true;
};

void write_pending(std::string& text, PreState& state)
{
    if (state.pending == 0)
        return;
    // The loop starts at 1 so that the last blank of the run stays an ordinary one, where the line
    // may still wrap: 3 pending blanks give two no-break spaces and one blank.
    for (std::size_t i = 1; i < state.pending; ++i)
        text += NoBreak;
    text += ' ';
    state.pending = 0;
}

std::vector<DomNode> pre_whitespace_to_breaks(std::vector<DomNode> nodes, PreState& state)
{
    std::vector<DomNode> out;
    for (DomNode& node : nodes) {
        if (DomElement* element = node.element()) {
            element->children = pre_whitespace_to_breaks(std::move(element->children), state);
            out.push_back(std::move(node));
            continue;
        }
        const std::string& source = *node.text();
        std::string text;
        for (char c : source) {
            if (c == '\n') {
                // Blanks held back since the last visible character now stand before a line end,
                // so they are forgotten instead of written.
                state.pending = 0;
                if (!text.empty())
                    out.push_back(DomNode(std::move(text)));
                // The string may just have been moved from, and clear brings it back to a known
                // empty state before the next line is gathered.
                text.clear();
                out.push_back(DomNode(new_element("br")));
                state.line_start = true;
            } else if (c == '\r') {
                continue;
            } else if (c == ' ' || c == '\t') {
                // A tab counts as four blanks wherever it stands, not up to the next tab stop. Two
                // tabs between words make 8 pending, written as 7 no-break spaces and one blank.
                std::size_t count = c == ' ' ? 1 : 4;
                if (state.line_start) {
                    for (std::size_t i = 0; i < count; ++i)
                        text += NoBreak;
                } else {
                    state.pending += count;
                }
            } else {
                // Bytes of a multi-byte UTF-8 character also arrive here one by one; the first
                // writes the pending blanks, so none can fall between the others.
                write_pending(text, state);
                state.line_start = false;
                text += c;
            }
        }
        // Blanks that end a text node are written in that node, so the blank of "int " before a
        // span stays outside the span.
        write_pending(text, state);
        if (!text.empty())
            out.push_back(DomNode(std::move(text)));
    }
    return out;
}

bool is_blank_text(std::string_view text)
{
    return conversion::trim_unicode_space(text).empty();
}

bool is_word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of "-?\d*\.?\d+pt" followed by a word boundary at `at`, and the number's text.
std::optional<std::pair<std::size_t, std::string_view>> point_length_at(std::string_view text, std::size_t at)
{
    // Traced on "12.5pt" at 0: the digits end at 2, the fraction moves k to 4, "pt" follows, and
    // the result is 6 with "12.5". A bare "pt", "12.pt" and "12ptx" give none. The returned text
    // is a view into the argument, and `at` may be at most its size.
    std::size_t k = at;
    if (k < text.size() && text[k] == '-')
        ++k;
    std::size_t digits = k;
    while (k < text.size() && is_digit(text[k]))
        ++k;
    bool whole = k > digits;
    if (k + 1 < text.size() && text[k] == '.' && is_digit(text[k + 1])) {
        ++k;
        while (k < text.size() && is_digit(text[k]))
            ++k;
    } else if (!whole) {
        return std::nullopt;
    }
    if (text.substr(k, 2) != "pt")
        return std::nullopt;
    if (k + 2 < text.size() && is_word_char(text[k + 2]))
        return std::nullopt;
    return std::pair { k + 2, text.substr(at, k - at) };
}

std::string pixels_of(std::string_view number)
{
    double value = 0;
    try {
        // std::stod throws when the number does not fit a double; such a length is then written as
        // 0.
        value = std::stod(std::string(number));
    } catch (...) {
        value = 0;
    }
    double pixels = std::round(value * 4 / 3 * 100) / 100;
    // Negative zero also compares equal to 0, so this assignment drops its sign and a tiny
    // negative length prints as "0" rather than "-0".
    if (pixels == 0)
        pixels = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", pixels);
    std::string out = buffer;
    // Two decimals are printed, so the loop halts at the point at the latest and whole-number
    // zeros survive: 15 points print as "20.00" and end as "20", while 1 point ends as "1.33".
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

std::string points_to_pixels(std::string_view style)
{
    std::string out;
    std::size_t i = 0;
    while (i < style.size()) {
        std::optional<std::pair<std::size_t, std::string_view>> match;
        std::size_t lead = 0;
        // Only at the very start can a length stand without a character before it.
        if (i == 0)
            match = point_length_at(style, 0);
        if (!match) {
            char c = style[i];
            // A length must follow a character that cannot belong to a longer word, number, colour
            // or hyphenated name, so the "5pt" in "1.5pt" is never converted on its own. In
            // "margin:0 -6pt" the blank is the lead and the minus belongs to the number, giving
            // "-8px".
            if (!is_word_char(c) && c != '.' && c != '#' && c != '-') {
                match = point_length_at(style, i + 1);
                lead = 1;
            }
        }
        if (!match) {
            out += style[i++];
            continue;
        }
        out.append(style.substr(i, lead));
        out += pixels_of(match->second);
        out += "px";
        // The scan resumes right behind the unit, leaving the next separator unread so it can lead
        // the following length: "6pt 12pt" becomes "8px 16px".
        i = match->first;
    }
    return out;
}

}

std::vector<DomNode> collapse_wechat_headings(DomElement element, const Preset& preset, PublishLosses& losses)
{
    int level = heading_level_of(element);
    if (level == 0 || level <= int(preset.headings.max_level) || !preset.headings.collapse_to)
        return one_of(std::move(element));
    note_loss(losses, LossKind::HeadingsCollapsed);
    element.name = "h" + std::to_string(*preset.headings.collapse_to);
    // The level was read before the rename, so the class keeps the source depth: with max_level
    // and collapse_to both 3, an h5 becomes an h3 of class "wx-h5".
    set_attribute(element, "class", "wx-h" + std::to_string(level));
    return one_of(std::move(element));
}

bool trim_trailing_blank_nodes(std::vector<DomNode>& nodes)
{
    while (!nodes.empty()) {
        DomNode& last = nodes.back();
        if (const std::string* text = last.text()) {
            if (!is_blank_text(*text))
                break;
        } else {
            DomElement& element = *last.element();
            // The recursion trims inside the last element even when that element stays. It is
            // removed only if nothing is left in it, which includes an element that had no
            // children to begin with.
            if (element.name != "br" && !trim_trailing_blank_nodes(element.children))
                break;
        }
        nodes.pop_back();
    }
    return nodes.empty();
}

void wrap_pre_whitespace(DomElement& element)
{
    if (element.name != "pre")
        return;
    // A fresh state for each pre makes its first line count as a line start, so its indentation is
    // kept.
    PreState state;
    element.children = pre_whitespace_to_breaks(std::move(element.children), state);
    trim_trailing_blank_nodes(element.children);
}

std::optional<std::string> caption_from_alt(std::string_view alt)
{
    std::string_view trimmed = conversion::trim_unicode_space(alt);
    if (trimmed.empty())
        return std::nullopt;
    // The shortest endings have four characters, so anything shorter cannot match. The comparison
    // is made on a lower-case copy, and "Photo.PNG" yields no caption.
    if (trimmed.size() >= 4) {
        std::string lower = kavelu::ascii_lower(trimmed);
        for (std::string_view ending : { ".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".bmp" })
            if (lower.ends_with(ending))
                return std::nullopt;
    }
    return std::string(trimmed);
}

std::vector<DomNode> wechat_figures(DomElement element, const std::vector<CitedImage>& images)
{
    if (element.name != "p")
        return one_of(std::move(element));
    const DomElement* picture = nullptr;
    std::size_t significant = 0;
    for (const DomNode& child : element.children) {
        if (const std::string* text = child.text()) {
            if (!is_blank_text(*text))
                ++significant;
            continue;
        }
        ++significant;
        // This holds the last element child, which is the only one once significant is found to be
        // 1. A picture inside a link leaves the link here, so that paragraph is not made a figure.
        picture = child.element();
    }
    if (significant != 1 || !picture || picture->name != "img")
        return one_of(std::move(element));
    const std::string* src = attribute_value(*picture, "src");
    if (!src)
        return one_of(std::move(element));
    const CitedImage* cited = nullptr;
    for (const auto& image : images)
        if (image.placeholder == *src) {
            cited = &image;
            break;
        }
    if (!cited)
        return one_of(std::move(element));
    std::vector<DomNode> children;
    // The picture is copied because the pointer is const and refers into the paragraph's own
    // children.
    children.push_back(*picture);
    if (auto caption = caption_from_alt(cited->alt))
        children.push_back(new_element_with_class("p", "wx-caption", one_of(DomNode(std::move(*caption)))));
    // The box stays empty at this point; settle_wechat_figures later fills it with the step text
    // or drops it.
    if (!cited->url)
        children.push_back(new_element_with_class("section", "wx-step"));
    return one_of(new_element_with_class("section", "wx-figure", std::move(children)));
}

bool is_step_placeholder(const DomElement& element, const std::vector<std::string>& step_texts)
{
    // Refusing a styled span also means that a mark already coloured by settle_wechat_figures is
    // not taken for a placeholder again.
    if (element.name != "span" || attribute_value(element, "style"))
        return false;
    std::string text = text_content(element.children);
    for (const auto& step : step_texts)
        if (step == text)
            return true;
    return false;
}

RewriteStep settle_wechat_figures(DomElement element, const std::vector<std::string>& step_texts,
                                  std::string_view faint_colour)
{
    if (has_class(element, "wx-figure")) {
        const DomElement* placeholder = nullptr;
        bool picture = false;
        for (const DomNode& child : element.children) {
            const DomElement* inner = child.element();
            if (!inner)
                continue;
            if (!placeholder && is_step_placeholder(*inner, step_texts))
                placeholder = inner;
            if (inner->name == "img")
                picture = true;
        }
        // Neither a picture nor a step text is among the direct children, so the figure goes,
        // caption included.
        if (!placeholder && !picture)
            return RewriteStep::replace({});
        // Copied before the loop below moves the children, since placeholder points into them.
        // Afterwards the pointer is only tested for null.
        std::vector<DomNode> step_text = placeholder ? placeholder->children : std::vector<DomNode> {};
        std::vector<DomNode> children;
        for (DomNode& child : element.children) {
            DomElement* inner = child.element();
            if (!inner) {
                children.push_back(std::move(child));
                continue;
            }
            if (is_step_placeholder(*inner, step_texts))
                continue;
            if (has_class(*inner, "wx-step")) {
                if (!placeholder)
                    continue;
                // The box receives the span's children rather than the span, which the loop drops,
                // and moves to the front, ahead of the caption.
                inner->children = step_text;
                children.insert(children.begin(), std::move(child));
                continue;
            }
            children.push_back(std::move(child));
        }
        element.children = std::move(children);
        return RewriteStep::replace(one_of(std::move(element)));
    }
    if (is_step_placeholder(element, step_texts)) {
        set_style_property(element, "color", std::string(faint_colour));
        return RewriteStep::replace(one_of(std::move(element)));
    }
    return RewriteStep::keep(std::move(element));
}

void wechat_pt_to_px(DomElement& element)
{
    if (element.name == "div")
        element.name = "section";
    // The new style is built as a separate string before set_attribute runs, so the old value is
    // not read while it is being replaced.
    if (const std::string* style = attribute_value(element, "style"))
        set_attribute(element, "style", points_to_pixels(*style));
}

std::string wechat_sections(std::string_view article_html, const std::vector<CitedImage>& images, const Preset& preset,
                            const NotesTitles& titles, bool cjk, PublishLosses& losses)
{
    // The notes pass comes first, so the section it may append goes through the heading, code and
    // figure passes as well.
    auto nodes = parse_html_fragment(article_html);
    if (preset.footnotes == Footnotes::Endnotes)
        nodes = wechat_notes(std::move(nodes), preset, titles, cjk, losses);
    if (preset.headings.collapse_to)
        nodes = rewrite_nodes(std::move(nodes),
                              [&](DomElement element) { return collapse_wechat_headings(std::move(element), preset, losses); });
    if (preset.code.wrap == CodeWrap::PreWrap)
        visit_elements(nodes, wrap_pre_whitespace);
    nodes = rewrite_nodes(std::move(nodes), [&](DomElement element) { return wechat_figures(std::move(element), images); });
    // The root is added after the passes, so none of them sees it.
    DomElement root = new_element("section");
    root.children = std::move(nodes);
    set_attribute(root, "data-kavelu", "");
    std::vector<DomNode> page;
    page.push_back(std::move(root));
    return nodes_html(page);
}

}

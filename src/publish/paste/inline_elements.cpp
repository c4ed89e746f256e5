/*
 * Rewrites one element at a time into the nodes that take its place, following the preset for
 * footnotes, alerts, tasks, ruby, tables, links and headings. transform_inline_elements tests the
 * element against each case in turn and hands it to a helper; an empty result removes it, and an
 * element that no case claims is returned as it is. InlinePassState lasts across calls: it gathers
 * losses and the numbered link addresses, and it must already hold the footnote contents when a
 * reference is met. Tables can also be turned into plain text, which goes to the renderer along
 * with the table.
 */
#include "publish/paste/inline_elements.h"

#include "conversion/model/walkers.h"
#include "publish/dom_helpers.h"
#include "publish/preflight.h"

namespace kavelu::publish::paste {

namespace {

using conversion::trim_unicode_space;

// Wraps an element that stays, changed or not, as the one-node list the callers return.
std::vector<DomNode> kept(DomElement element)
{
    std::vector<DomNode> nodes;
    nodes.push_back(std::move(element));
    return nodes;
}

// The name is tested because the alert's title also has a class with this prefix,
// "markdown-alert-title". A bare "markdown-alert" does not match, as the prefix ends in a dash.
bool is_alert(const DomElement& element)
{
    if (element.name != "blockquote")
        return false;
    for (auto token : class_tokens(element))
        if (token.starts_with("markdown-alert-"))
            return true;
    return false;
}

std::vector<DomNode> transform_alert(DomElement quote, InlinePassState& state)
{
    Alerts form = state.preset.alerts;
    // Both the quote and the text form get a plain title: the icon goes, and so do the layout
    // properties that placed it beside the words. The bold weight is set on the element itself.
    if (form != Alerts::Keep) {
        for (DomNode& child : quote.children) {
            DomElement* title = child.element();
            if (!title || !has_class(*title, "markdown-alert-title"))
                continue;
            std::erase_if(title->children, [](const DomNode& n) { return n.element() && n.element()->name == "svg"; });
            remove_style_property(*title, "display");
            remove_style_property(*title, "align-items");
            remove_style_property(*title, "gap");
            set_style_property(*title, "font-weight", "600");
        }
    }
    if (form == Alerts::Text) {
        note_loss(state.losses, LossKind::AlertsText);
        // The blockquote is unwrapped, so the title and the body blocks move up into its place.
        return std::move(quote.children);
    }
    if (form == Alerts::Quote)
        note_loss(state.losses, LossKind::AlertsQuote);
    return kept(std::move(quote));
}

bool is_task_checkbox(const DomElement& element)
{
    const std::string* type = attribute_value(element, "type");
    return element.name == "input" && type && *type == "checkbox";
}

// Whether the first text among the opening texts of `children` that is not blank
// begins with a task glyph.
bool opens_with_glyph(const std::vector<DomNode>& children)
{
    for (const DomNode& child : children) {
        const std::string* text = child.text();
        // Any element before the first real text ends the search; blank texts are passed over.
        if (!text)
            return false;
        if (trim_unicode_space(*text).empty())
            continue;
        return text->starts_with("\u2610") || text->starts_with("\u2611");
    }
    return false;
}

// The glyph may sit directly in the item or at the start of one of its paragraphs, as in a list
// with blank lines between items. The glyphs are written by the checkbox case of
// transform_inline_elements, so an item is recognised here once its checkbox has been rewritten.
bool task_item_opens_with_glyph(const DomElement& item)
{
    if (opens_with_glyph(item.children))
        return true;
    for (const DomNode& child : item.children)
        if (const DomElement* p = child.element(); p && p->name == "p" && opens_with_glyph(p->children))
            return true;
    return false;
}

// Flattens ruby to text. A base 漢字 with the reading かんじ becomes 漢字（かんじ） in the parentheses form
// and 漢字 alone otherwise.
std::vector<DomNode> transform_ruby(DomElement ruby, InlinePassState& state)
{
    bool parens = state.preset.ruby == Ruby::Parens;
    note_loss(state.losses, parens ? LossKind::RubyParens : LossKind::RubyBase);
    std::vector<DomNode> out;
    for (DomNode& child : ruby.children) {
        const DomElement* element = child.element();
        // `rp` holds the fallback parentheses, which would double those added below.
        if (element && element->name == "rp")
            continue;
        if (element && element->name == "rt") {
            if (parens)
                out.push_back(DomNode("\uff08" + text_content(element->children) + "\uff09"));
            continue;
        }
        out.push_back(std::move(child));
    }
    return out;
}

// Goes down through every element, so rows are found inside `thead` and `tbody` as well, and a
// nested table's rows follow the row that holds them. The pointers lead into `nodes`, which must
// stay unchanged while they are used.
void collect_rows(const std::vector<DomNode>& nodes, std::vector<const DomElement*>& rows)
{
    for (const DomNode& node : nodes) {
        const DomElement* element = node.element();
        if (!element)
            continue;
        if (element->name == "tr")
            rows.push_back(element);
        collect_rows(element->children, rows);
    }
}

// Writes each row as a paragraph with " | " between cells: a heading cell "Name" and a cell "Ann"
// give "Name | Ann" with "Name" in bold. The cells are copied, since the table is const.
std::vector<DomNode> table_as_paragraphs(const DomElement& table, InlinePassState& state)
{
    note_loss(state.losses, LossKind::TablesText);
    std::vector<const DomElement*> rows;
    collect_rows(table.children, rows);
    std::vector<DomNode> out;
    for (const DomElement* row : rows) {
        DomElement paragraph = new_element("p");
        // Set by the first element and not by position, so whitespace text between cells adds no
        // separator.
        bool first = true;
        for (const DomNode& cell : row->children) {
            const DomElement* element = cell.element();
            if (!element)
                continue;
            if (!first)
                paragraph.children.push_back(DomNode(std::string(" | ")));
            first = false;
            if (element->name == "th") {
                paragraph.children.push_back(with_children(new_element("strong"), element->children));
            } else {
                paragraph.children.insert(paragraph.children.end(), element->children.begin(), element->children.end());
            }
        }
        out.push_back(std::move(paragraph));
    }
    return out;
}

std::vector<DomNode> transform_table(DomElement table, InlinePassState& state)
{
    if (state.preset.tables == Tables::Image && state.context.renderer) {
        // The loss is noted once there is a picture; otherwise table_as_paragraphs notes the text
        // form instead.
        if (auto picture = state.context.renderer->draw(table, table_as_text(table), true)) {
            note_loss(state.losses, LossKind::TablesImage);
            std::vector<DomNode> out;
            out.push_back(std::move(*picture));
            return out;
        }
    }
    return table_as_paragraphs(table, state);
}

std::vector<DomNode> transform_link(DomElement link, InlinePassState& state)
{
    const std::string* href = attribute_value(link, "href");
    // A link without an address or within the page becomes its content, with no loss noted.
    if (!href || href->empty() || href->starts_with("#"))
        return std::move(link.children);
    switch (state.preset.links) {
    case Links::Keep:
        return kept(std::move(link));
    case Links::Text:
        note_loss(state.losses, LossKind::LinksText);
        return std::move(link.children);
    case Links::Footnotes:
        break;
    }
    std::string address = *href;
    std::string visible = text_content(link.children);
    if (!link_needs_note(address, visible, state.preset.keep_link_hosts)) {
        // A kept host stays a link unless its text is the address itself; relative,
        // mail and other addresses become their text.
        if (url_host(address) && trim_unicode_space(visible) != address)
            return kept(std::move(link));
        return std::move(link.children);
    }
    // Counted for each link that gets a note, including one that reuses an earlier number.
    note_loss(state.losses, LossKind::LinksFootnotes);
    std::size_t number = 0;
    // An address keeps the number it first got. After notes for A and B, another link to A is
    // marked [1] and a link to C becomes [3]. The number is the position in `link_notes`, so that
    // list must not be reordered; 0 means not found.
    for (std::size_t i = 0; i < state.link_notes.size(); ++i)
        if (state.link_notes[i] == address) {
            number = i + 1;
            break;
        }
    if (number == 0) {
        state.link_notes.push_back(address);
        number = state.link_notes.size();
    }
    // The link's content stays as plain nodes, with the number after it as a superscript.
    std::vector<DomNode> out = std::move(link.children);
    DomElement mark = new_element("sup");
    mark.children.push_back(DomNode("[" + std::to_string(number) + "]"));
    out.push_back(std::move(mark));
    return out;
}

int heading_level(const DomElement& element)
{
    const std::string& name = element.name;
    // The digit test keeps out other two-letter names that start with h, such as `hr`.
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        return name[1] - '0';
    return 0;
}

std::vector<DomNode> collapse_heading(DomElement heading, InlinePassState& state)
{
    note_loss(state.losses, LossKind::HeadingsCollapsed);
    // The old level's size and line height would otherwise override the look of the new element.
    remove_style_property(heading, "font-size");
    remove_style_property(heading, "line-height");
    if (auto level = state.preset.headings.collapse_to) {
        heading.name = "h" + std::to_string(*level);
        return kept(std::move(heading));
    }
    heading.name = "p";
    // Without a level to collapse to, the heading becomes a paragraph with its whole content in
    // bold. The moved-from children are cleared before reuse, as a move leaves them unspecified.
    DomElement strong = with_children(new_element("strong"), std::move(heading.children));
    heading.children.clear();
    heading.children.push_back(std::move(strong));
    return kept(std::move(heading));
}

}

// The order of the cases matters where classes and names overlap: a "footnote-back" link is
// settled before the `a` case could treat it as an ordinary link.
std::vector<DomNode> transform_inline_elements(DomElement element, InlinePassState& state)
{
    const Preset& preset = state.preset;
    if (element.name == "section" && has_class(element, "footnotes")) {
        // Every setting but Keep removes the section; the inline form takes the notes from
        // `footnote_contents`, not from here.
        if (preset.footnotes == Footnotes::Keep)
            return kept(std::move(element));
        return {};
    }
    if (is_alert(element))
        return transform_alert(std::move(element), state);
    // The back link goes when its target does, either because ids are stripped or because the
    // references are not kept as they are.
    if (has_class(element, "footnote-back") && (preset.strip.ids || preset.footnotes != Footnotes::Keep))
        return {};
    if (element.name == "sup" && has_class(element, "footnote-ref")) {
        switch (preset.footnotes) {
        case Footnotes::Inline: {
            note_loss(state.losses, LossKind::FootnotesInline);
            std::string label(trim_unicode_space(text_content(element.children)));
            std::vector<DomNode> out;
            out.push_back(DomNode(state.note_brackets.first));
            // The note's nodes are copied, so a note cited twice appears in both places. A label
            // with no entry leaves just the brackets.
            if (auto found = state.footnote_contents.find(label); found != state.footnote_contents.end())
                out.insert(out.end(), found->second.begin(), found->second.end());
            out.push_back(DomNode(state.note_brackets.second));
            return out;
        }
        case Footnotes::Drop:
            note_loss(state.losses, LossKind::FootnotesDropped);
            return {};
        case Footnotes::Keep:
        case Footnotes::Endnotes:
            return kept(std::move(element));
        }
    }
    if (is_task_checkbox(element)) {
        if (preset.tasks != Tasks::Glyph)
            return kept(std::move(element));
        note_loss(state.losses, LossKind::TasksGlyph);
        // `checked` is a boolean attribute: being present means ticked, whatever its value.
        bool ticked = attribute_value(element, "checked") != nullptr;
        std::vector<DomNode> out;
        out.push_back(DomNode(std::string(ticked ? "\u2611\u00a0" : "\u2610\u00a0")));
        return out;
    }
    if (element.name == "li") {
        // The list marker is hidden so that the item does not show both a bullet and the glyph.
        if (preset.tasks == Tasks::Glyph && task_item_opens_with_glyph(element))
            set_style_property(element, "list-style-type", "none");
        return kept(std::move(element));
    }
    if (element.name == "ruby") {
        if (preset.ruby == Ruby::Keep)
            return kept(std::move(element));
        return transform_ruby(std::move(element), state);
    }
    if (element.name == "table") {
        if (preset.tables == Tables::Keep)
            return kept(std::move(element));
        return transform_table(std::move(element), state);
    }
    if (element.name == "a")
        return transform_link(std::move(element), state);
    // With a `max_level` of 3, h4 to h6 are collapsed and h1 to h3 are kept.
    if (int level = heading_level(element); level > 0 && level > int(preset.headings.max_level))
        return collapse_heading(std::move(element), state);
    return kept(std::move(element));
}

// Gives one text per cell, with runs of whitespace as one space. An empty cell still gives an
// empty text, which keeps the later columns in place.
std::vector<std::string> table_cell_texts(const std::vector<DomNode>& row_children)
{
    std::vector<std::string> texts;
    for (const DomNode& child : row_children) {
        const DomElement* cell = child.element();
        if (!cell || (cell->name != "td" && cell->name != "th"))
            continue;
        std::u32string joined;
        bool space = false;
        for (char32_t c : conversion::to_u32(text_content(cell->children))) {
            // A space is just remembered here and written before the next visible character, so
            // those at either end vanish: "  a \n b " becomes "a b". No tab or line feed is left
            // to be mistaken for the separators in table_as_text.
            if (conversion::is_unicode_space(c)) {
                space = true;
                continue;
            }
            if (space && !joined.empty())
                joined += U' ';
            space = false;
            joined += c;
        }
        texts.push_back(conversion::to_utf8(joined));
    }
    return texts;
}

// Rows are joined by line feeds and cells by tabs, with nothing after the last: two rows of two
// cells give "a\tb\nc\td".
std::string table_as_text(const DomElement& table)
{
    std::vector<const DomElement*> rows;
    collect_rows(table.children, rows);
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            out += '\n';
        auto cells = table_cell_texts(rows[i]->children);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (k > 0)
                out += '\t';
            out += cells[k];
        }
    }
    return out;
}

}

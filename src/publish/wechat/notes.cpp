/*
 * Replaces footnote references and outside links with numbered markers and gathers what they point
 * to in a closing notes section. wechat_notes makes two passes: the first lifts the footnote
 * definitions out of the article into a map by label, the second rewrites references and links
 * while filling one shared list of notes. A note's number is its place in that list plus one, so
 * the list may only be appended to. The definitions go first so that links inside them take no
 * numbers of their own.
 */
#include "publish/wechat/notes.h"

#include <map>

#include "conversion/model/walkers.h"
#include "publish/dom_helpers.h"
#include "publish/preflight.h"

namespace kavelu::publish::wechat {

namespace {

using conversion::trim_unicode_space;

struct FootnoteGathering {
    bool links_kept = false;
    // A reference to the preset's list, so the preset must outlive the gathering.
    const std::vector<std::string>& kept_hosts;
    bool cjk = false;
    // Keyed by label, which is the definition's id without its "fn-" prefix.
    std::map<std::string, std::vector<DomNode>> footnotes;
};

std::vector<DomNode> only_node(DomNode node)
{
    std::vector<DomNode> nodes;
    nodes.push_back(std::move(node));
    return nodes;
}

std::vector<DomNode> without_back_links(std::vector<DomNode> nodes)
{
    return rewrite_nodes(std::move(nodes), [](DomElement element) -> std::vector<DomNode> {
        if (has_class(element, "footnote-back"))
            return {};
        return only_node(std::move(element));
    });
}

// A link inside a footnote, when links are not kept: its text, and its address in
// brackets when it would take a note.
std::vector<DomNode> flatten_note_links(DomElement element, const FootnoteGathering& gathering)
{
    if (element.name != "a")
        return only_node(std::move(element));
    const std::string* href = attribute_value(element, "href");
    std::string address = href ? *href : std::string();
    // Decided before the children are moved out below, since it reads their text.
    bool noted = link_needs_note(address, text_content(element.children), gathering.kept_hosts);
    std::vector<DomNode> out = std::move(element.children);
    if (noted)
        out.push_back(DomNode(gathering.cjk ? "\uff08" + address + "\uff09" : " (" + address + ")"));
    return out;
}

void trim_content_end(std::vector<DomNode>& content)
{
    // Drops whitespace-only text nodes from the end, trims the last text that remains, and stops
    // at an element. With "word " followed by " ", the second node goes and the first becomes
    // "word".
    while (!content.empty()) {
        std::string* text = content.back().text();
        if (!text)
            return;
        // Working on code points removes a multi-byte space, such as the ideographic one, whole.
        std::u32string chars = conversion::to_u32(*text);
        while (!chars.empty() && conversion::is_unicode_space(chars.back()))
            chars.pop_back();
        if (!chars.empty()) {
            *text = conversion::to_utf8(chars);
            return;
        }
        content.pop_back();
    }
}

// A note is one paragraph: the footnote's own paragraphs give way to their content,
// a line break between two of them, so that no paragraph stands inside another.
std::vector<DomNode> open_paragraphs(std::vector<DomNode> content)
{
    std::vector<DomNode> out;
    bool after_paragraph = false;
    for (DomNode& node : content) {
        DomElement* element = node.element();
        if (element && element->name == "p") {
            if (after_paragraph)
                out.push_back(DomNode(new_element("br")));
            for (DomNode& child : element->children)
                out.push_back(std::move(child));
            after_paragraph = true;
            continue;
        }
        // Text leaves the flag set, so whitespace between two paragraphs does not cost them their
        // line break; another element clears it.
        if (element)
            after_paragraph = false;
        out.push_back(std::move(node));
    }
    return out;
}

void collect_footnote_definition(DomElement& element, FootnoteGathering& gathering)
{
    const std::string* id = attribute_value(element, "id");
    if (!id || id->size() <= 2 || !id->starts_with("fn-"))
        return;
    // The children are passed as a copy, which leaves the tree intact while visit_elements is
    // walking it.
    std::vector<DomNode> content = without_back_links(element.children);
    if (!gathering.links_kept)
        content = rewrite_nodes(std::move(content),
                                [&](DomElement link) { return flatten_note_links(std::move(link), gathering); });
    content = open_paragraphs(std::move(content));
    // Trimming comes last: dropping the back link can expose a trailing space, and only opened
    // paragraphs bring their text to the top level.
    trim_content_end(content);
    // "fn-2" is stored under "2"; a repeated id replaces the earlier content.
    gathering.footnotes[id->substr(3)] = std::move(content);
}

RewriteStep take_footnotes_section(DomElement element, FootnoteGathering& gathering)
{
    if (element.name == "section" && has_class(element, "footnotes")) {
        visit_elements(element.children, [&](DomElement& inner) { collect_footnote_definition(inner, gathering); });
        return RewriteStep::replace({});
    }
    return RewriteStep::keep(std::move(element));
}

// Moves the content out of the note or the map, so it can run only once for each note. A link note
// reads "[1] text: address", or "[1] address" when the link has no visible text.
DomElement note_paragraph(std::size_t number, NoteEntry& note, FootnoteGathering& gathering, bool cjk)
{
    DomElement paragraph = new_element_with_class("p", "wx-note");
    paragraph.children.push_back(
        new_element_with_class("span", "wx-note-number", only_node(DomNode("[" + std::to_string(number) + "]"))));
    paragraph.children.push_back(DomNode(std::string(" ")));
    if (note.link) {
        if (!trim_unicode_space(text_content(note.content)).empty()) {
            for (auto& node : note.content)
                paragraph.children.push_back(std::move(node));
            paragraph.children.push_back(DomNode(std::string(cjk ? "\uff1a" : ": ")));
        }
        paragraph.children.push_back(DomNode(note.address));
        return paragraph;
    }
    // A reference whose definition was not found still gets its paragraph, holding just the
    // number.
    if (auto found = gathering.footnotes.find(note.label); found != gathering.footnotes.end()) {
        for (auto& node : found->second)
            paragraph.children.push_back(std::move(node));
        gathering.footnotes.erase(found);
    }
    return paragraph;
}

}

DomElement new_element_with_class(std::string name, std::string class_name, std::vector<DomNode> children)
{
    DomElement element = new_element(std::move(name));
    set_attribute(element, "class", std::move(class_name));
    element.children = std::move(children);
    return element;
}

DomElement wechat_ref_marker(std::size_t number)
{
    return new_element_with_class("sup", "wx-ref", only_node(DomNode("[" + std::to_string(number) + "]")));
}

std::optional<std::size_t> find_link_note(const std::vector<NoteEntry>& notes, std::string_view address)
{
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (notes[i].link && notes[i].address == address)
            return i;
    return std::nullopt;
}

std::vector<DomNode> wechat_link_refs(DomElement element, std::vector<NoteEntry>& notes, bool links_kept,
                                      const std::vector<std::string>& kept_hosts, PublishLosses& losses)
{
    if (element.name == "sup" && has_class(element, "footnote-ref")) {
        std::string label(trim_unicode_space(text_content(element.children)));
        // Zero can mean "not found" because numbers start at one.
        std::size_t number = 0;
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (!notes[i].link && notes[i].label == label) {
                number = i + 1;
                break;
            }
        if (number == 0) {
            // Reached once per distinct label, as repeated references reuse the number found
            // above.
            note_loss(losses, LossKind::FootnotesEndnotes);
            notes.push_back(NoteEntry { false, {}, {}, label });
            number = notes.size();
        }
        return only_node(wechat_ref_marker(number));
    }
    if (element.name != "a")
        return only_node(std::move(element));
    const std::string* href = attribute_value(element, "href");
    // Empty and in-page targets lose the link and keep their content.
    if (!href || href->empty() || href->starts_with("#"))
        return std::move(element.children);
    // This precedes the host test, so kept links pass through whatever their address looks like.
    if (links_kept)
        return only_node(std::move(element));
    std::string address = *href;
    if (!url_host(address))
        return std::move(element.children);
    std::string visible = text_content(element.children);
    if (!link_needs_note(address, visible, kept_hosts)) {
        // A link that merely shows its own address becomes plain text; others stay links.
        if (trim_unicode_space(visible) == address)
            return std::move(element.children);
        return only_node(std::move(element));
    }
    std::size_t number;
    // Links and footnotes share the numbering, and a repeated address reuses its note: link A, a
    // footnote, then link A again give 1, 2, 1. The first link's text is the one the note shows.
    if (auto found = find_link_note(notes, address)) {
        number = *found + 1;
    } else {
        // The children are copied here because the body still needs them for the span below.
        notes.push_back(NoteEntry { true, address, element.children, {} });
        number = notes.size();
    }
    std::vector<DomNode> out;
    out.push_back(new_element_with_class("span", "wx-link", std::move(element.children)));
    out.push_back(wechat_ref_marker(number));
    return out;
}

std::vector<DomNode> wechat_notes(std::vector<DomNode> nodes, const Preset& preset, const NotesTitles& titles,
                                  bool cjk, PublishLosses& losses)
{
    bool links_kept = preset.links == Links::Keep;
    FootnoteGathering gathering { links_kept, preset.keep_link_hosts, cjk, {} };
    nodes = rewrite_nodes_with(std::move(nodes),
                               [&](DomElement element) { return take_footnotes_section(std::move(element), gathering); });
    std::vector<NoteEntry> notes;
    nodes = rewrite_nodes(std::move(nodes), [&](DomElement element) {
        return wechat_link_refs(std::move(element), notes, links_kept, preset.keep_link_hosts, losses);
    });
    if (notes.empty())
        return nodes;
    // A single link note is enough to switch the section to the links title.
    bool all_footnotes = true;
    for (const auto& note : notes)
        all_footnotes = all_footnotes && !note.link;
    DomElement section = new_element_with_class("section", "wx-notes");
    section.children.push_back(new_element_with_class(
        "p", "wx-notes-title", only_node(DomNode(all_footnotes ? titles.footnotes : titles.links))));
    for (std::size_t i = 0; i < notes.size(); ++i)
        section.children.push_back(note_paragraph(i + 1, notes[i], gathering, cjk));
    nodes.push_back(std::move(section));
    return nodes;
}

void wrap_notes_title(DomElement& element)
{
    if (!has_class(element, "wx-notes-title"))
        return;
    DomElement strong = with_children(new_element("strong"), std::move(element.children));
    // A moved-from vector has no guaranteed content, so it is cleared before reuse. A second call
    // would nest another strong inside the first.
    element.children.clear();
    element.children.push_back(std::move(strong));
}

}

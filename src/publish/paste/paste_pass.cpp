/*
 * Reshapes an article's nodes in one fixed sequence, each step working on the tree the one before
 * it left. Code elements are rewritten first, then footnote contents are copied out of the tree,
 * and a second rewrite uses those copies while collecting link addresses in a shared
 * `InlinePassState`. The addresses become closing paragraphs, and punctuation is widened last, so
 * it also sees those paragraphs. `write_notes_section` enters the same sequence, with an adjusted
 * preset when footnotes are endnotes.
 */
#include "publish/paste/paste_pass.h"

#include <string>

#include "conversion/model/walkers.h"
#include "publish/dom_helpers.h"
#include "publish/language_tag.h"
#include "publish/paste/code_elements.h"
#include "publish/paste/inline_elements.h"

namespace kavelu::publish::paste {

namespace {

bool is_cjk_letter(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0xAC00 && c <= 0xD7AF);
}

// Wider than the test for the character before a mark: fullwidth forms, CJK punctuation,
// compatibility ideographs and white space count here, but cannot themselves cause a mark to be
// widened.
bool may_follow_fullwidth_mark(char32_t c)
{
    return is_cjk_letter(c) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x3000 && c <= 0x303F)
        || (c >= 0xF900 && c <= 0xFAFF) || conversion::is_unicode_space(c);
}

// Zero means the character has no wide form here, which the caller tests as false.
char32_t fullwidth_mark(char32_t c)
{
    switch (c) {
    case U'!': return U'\uFF01';
    case U',': return U'\uFF0C';
    case U':': return U'\uFF1A';
    case U';': return U'\uFF1B';
    case U'?': return U'\uFF1F';
    default: return 0;
    }
}

// Neighbours are read from `chars` while changes go to `out`, so one replacement never influences
// the next. In "好, 世" the comma follows Han and precedes a space, so it is widened and the space
// stays; in "好,a" it is kept.
void normalize_text(std::string& text)
{
    std::u32string chars = conversion::to_u32(text);
    std::u32string out = chars;
    bool changed = false;
    for (std::size_t i = 1; i < chars.size(); ++i) {
        char32_t wide = fullwidth_mark(chars[i]);
        if (!wide || !is_cjk_letter(chars[i - 1]))
            continue;
        // A mark that ends the text passes, whatever the next node holds.
        if (i + 1 < chars.size() && !may_follow_fullwidth_mark(chars[i + 1]))
            continue;
        out[i] = wide;
        changed = true;
    }
    if (changed)
        text = conversion::to_utf8(out);
}

// A footnote's content for an inline note: its back links gone, its paragraphs open.
std::vector<DomNode> inline_footnote_content(std::vector<DomNode> children)
{
    // An empty result deletes the element, and returning a paragraph's children puts them where it
    // stood.
    return rewrite_nodes(std::move(children), [](DomElement element) -> std::vector<DomNode> {
        if (has_class(element, "footnote-back"))
            return {};
        if (element.name == "p")
            return std::move(element.children);
        std::vector<DomNode> kept;
        kept.push_back(std::move(element));
        return kept;
    });
}

std::map<std::string, std::vector<DomNode>> gather_footnote_contents(std::vector<DomNode>& nodes)
{
    std::map<std::string, std::vector<DomNode>> contents;
    visit_elements(nodes, [&](DomElement& element) {
        if (element.name != "li")
            return;
        const std::string* id = attribute_value(element, "id");
        if (!id || id->size() <= 2 || !id->starts_with("fn-"))
            return;
        // The id "fn-3" gives the label "3"; a repeated id replaces the earlier entry. The
        // children are copied, so the list itself stays intact in the tree.
        contents[id->substr(3)] = inline_footnote_content(element.children);
    });
    return contents;
}

DomElement styled_paragraph(std::string style, std::string text)
{
    DomElement paragraph = new_element("p");
    set_attribute(paragraph, "style", std::move(style));
    paragraph.children.push_back(DomNode(std::move(text)));
    return paragraph;
}

void append_link_notes(std::vector<DomNode>& nodes, const std::vector<std::string>& notes, const PasteContext& context)
{
    std::string colour = palette_value(context.palette, "--ink-faint", "#8a9280");
    nodes.push_back(styled_paragraph("margin-top:24pt;font-weight:600;color:" + colour, context.notes_title));
    // Position gives the number: the address at index 0 is written as "[1]".
    for (std::size_t i = 0; i < notes.size(); ++i)
        nodes.push_back(styled_paragraph("margin:2pt 0;font-size:10pt;color:" + colour + ";overflow-wrap:anywhere",
                                         "[" + std::to_string(i + 1) + "] " + notes[i]));
}

}

std::vector<DomNode> transform_for_paste(std::vector<DomNode> nodes, const Preset& preset, const PasteContext& context,
                                         PublishLosses& losses)
{
    nodes = rewrite_nodes_with(std::move(nodes), [&](DomElement element) {
        return transform_code_elements(std::move(element), preset, losses, context);
    });
    // Gathered after the code rewrite, so the copies hold transformed code, and before the inline
    // rewrite, which may replace the footnotes section.
    InlinePassState state { preset, losses, context, {}, gather_footnote_contents(nodes), {} };
    if (is_cjk_article_language(context.language))
        state.note_brackets = { "\uff08", "\uff09" };
    else
        state.note_brackets = { " (", ")" };
    nodes = rewrite_nodes(std::move(nodes), [&](DomElement element) {
        return transform_inline_elements(std::move(element), state);
    });
    if (!state.link_notes.empty())
        append_link_notes(nodes, state.link_notes, context);
    if (preset.cjk.fullwidth_punct == FullwidthPunct::Normalize)
        normalize_fullwidth_punctuation(nodes);
    return nodes;
}

std::vector<DomNode> write_notes_section(std::vector<DomNode> nodes, const Preset& preset, const PasteContext& context,
                                         PublishLosses& losses)
{
    if (preset.footnotes != Footnotes::Endnotes)
        return transform_for_paste(std::move(nodes), preset, context, losses);
    // A copy, because the caller's preset is const; it outlives the pass, whose state only refers
    // to it.
    Preset kept = preset;
    kept.footnotes = Footnotes::Keep;
    kept.links = Links::Keep;
    return transform_for_paste(std::move(nodes), kept, context, losses);
}

void normalize_fullwidth_punctuation(std::vector<DomNode>& nodes)
{
    for (DomNode& node : nodes) {
        if (std::string* text = node.text()) {
            normalize_text(*text);
            continue;
        }
        DomElement* element = node.element();
        // Skips the whole subtree, so text nested deeper inside these elements is untouched too.
        if (element->name == "code" || element->name == "math" || element->name == "pre")
            continue;
        normalize_fullwidth_punctuation(element->children);
    }
}

}

/*
 * Replaces italic emphasis by marks on single characters, for languages whose rules ask for it.
 * `apply_emphasis_style` picks the style, `apply_emphasis_marks` searches the tree for emphasis
 * elements, and `emphasis_mark_spans` rebuilds the children of each one. Characters that take no
 * mark stay in ordinary text leaves, in their old order.
 */
#include "conversion/languages/emphasis_marks.h"

#include "conversion/languages/language_rules.h"
#include "conversion/languages/unicode_classes.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

constexpr CodeRange HanRanges[] = {
    { 0x2E80, 0x2E99 }, { 0x2E9B, 0x2EF3 }, { 0x2F00, 0x2FD5 }, { 0x3005, 0x3005 }, { 0x3007, 0x3007 },
    { 0x3021, 0x3029 }, { 0x3038, 0x303B }, { 0x3400, 0x4DBF }, { 0x4E00, 0x9FFF }, { 0xF900, 0xFAD9 },
    { 0x20000, 0x323AF },
};
constexpr CodeRange KanaRanges[] = {
    { 0x3041, 0x3096 }, { 0x309D, 0x309F }, { 0x30A1, 0x30FA }, { 0x30FD, 0x30FF }, { 0x31F0, 0x31FF },
    { 0x32D0, 0x32FE }, { 0x3300, 0x3357 }, { 0xFF66, 0xFF6F }, { 0xFF71, 0xFF9D },
};
constexpr CodeRange HangulRanges[] = {
    { 0x1100, 0x11FF }, { 0x302E, 0x302F }, { 0x3131, 0x318E }, { 0x3200, 0x321E }, { 0x3260, 0x327E },
    { 0xA960, 0xA97C }, { 0xAC00, 0xD7A3 }, { 0xD7B0, 0xD7C6 }, { 0xD7CB, 0xD7FB }, { 0xFFA0, 0xFFBE },
    { 0xFFC2, 0xFFC7 }, { 0xFFCA, 0xFFCF }, { 0xFFD2, 0xFFD7 }, { 0xFFDA, 0xFFDC },
};

// The character appears twice, as the data-char value and as the content, and the style once. All
// of them are escaped because the result goes into the model as raw inline HTML.
std::string mark_span(char32_t c, std::string_view style)
{
    std::string character = to_utf8(std::u32string_view(&c, 1));
    std::string html = "<span class=\"emph\" data-mark=\"";
    escape_html(style, html);
    html += "\" data-char=\"";
    escape_html(character, html);
    html += "\">";
    escape_html(character, html);
    html += "</span>";
    return html;
}

bool skipped_block(const ModelNode& node)
{
    return node.is(TagKind::CodeBlock) || node.is(TagKind::HtmlBlock) || node.is(TagKind::MetadataBlock);
}

}

bool emphasis_mark_applies(char32_t c, std::string_view style)
{
    // Han is tested before the style, so a style without a branch of its own, such as "dot", marks
    // Han characters only.
    if (in_code_ranges(c, HanRanges))
        return true;
    if (style == "sesame")
        return in_code_ranges(c, KanaRanges);
    if (style == "dotAbove")
        return in_code_ranges(c, HangulRanges);
    return false;
}

std::vector<ModelNode> emphasis_mark_spans(std::vector<ModelNode> children, std::string_view style)
{
    std::vector<ModelNode> out;
    out.reserve(children.size());
    for (auto& child : children) {
        // Leaves other than text pass through unchanged, and so does a picture with everything in
        // it.
        if (!child.is_leaf(EventKind::Text)) {
            // Strong text, a nested emphasis and a link's text are part of the emphasis
            // and take its marks; a picture's description is no running text.
            if (child.element && !child.is(TagKind::Image))
                child.children = emphasis_mark_spans(std::move(child.children), style);
            out.push_back(std::move(child));
            continue;
        }
        // Working on code points rather than UTF-8 bytes gives one span to each character.
        // `plain_from` is the start of the text not yet written out.
        std::u32string text = to_u32(child.text);
        size_t plain_from = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (!emphasis_mark_applies(text[i], style))
                continue;
            // Unmarked text before this character goes out first, which keeps the order. With
            // style "dot", "a漢b" becomes the text "a", a span for 漢 and the text "b"; two marked
            // characters in a row leave no empty leaf between them.
            if (i > plain_from)
                out.push_back(ModelNode::text_leaf(to_utf8(std::u32string_view(text).substr(plain_from, i - plain_from))));
            out.push_back(ModelNode::leaf(EventKind::InlineHtml, mark_span(text[i], style)));
            plain_from = i + 1;
        }
        // A marked character sets `plain_from` to at least 1, so 0 means that nothing was marked
        // and the old leaf can be moved over whole. When it equals the text's length, the last
        // character was marked and no tail remains.
        if (plain_from == 0)
            out.push_back(std::move(child));
        else if (plain_from < text.size())
            out.push_back(ModelNode::text_leaf(to_utf8(std::u32string_view(text).substr(plain_from))));
    }
    return out;
}

void apply_emphasis_marks(std::vector<ModelNode>& nodes, std::string_view style)
{
    for (auto& node : nodes) {
        if (!node.element || skipped_block(node))
            continue;
        // `emphasis_mark_spans` walks the whole inside of the element, nested emphasis included,
        // so the search must not descend there again.
        if (node.is(TagKind::Emphasis))
            node.children = emphasis_mark_spans(std::move(node.children), style);
        else
            apply_emphasis_marks(node.children, style);
    }
}

void apply_emphasis_style(std::vector<ModelNode>& nodes, std::string_view tag)
{
    // A tag without rules is treated like an italic one: the emphasis elements stay as they are.
    auto rules = language_rules(tag);
    if (!rules || rules->emphasis == "italic")
        return;
    apply_emphasis_marks(nodes, rules->emphasis);
}

}

/*
 * Cleans up imported inline trees in place, moving white space out of emphasis-like elements and
 * turning line breaks into spaces. The tidying pass works from the innermost elements outwards,
 * and the two helpers that strip the front and back of a node list serve both the inner edges and
 * the ends of the whole content. The remaining functions answer questions about a block: whether
 * it shows anything, and whether its breaks may stay.
 */
#include "conversion/model/import_tidy.h"

#include "conversion/model/parse_model.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

bool is_format(const ModelNode& node)
{
    if (!node.element)
        return false;
    switch (node.tag->kind) {
    case TagKind::Emphasis:
    case TagKind::Strong:
    case TagKind::Strikethrough:
    case TagKind::Superscript:
    case TagKind::Subscript:
        return true;
    default:
        return false;
    }
}

bool is_break(const ModelNode& node)
{
    return node.is_leaf(EventKind::HardBreak) || node.is_leaf(EventKind::SoftBreak);
}

std::size_t leading_space(std::string_view text)
{
    return text.size() - skip_unicode_space(text).size();
}

std::size_t trailing_space(std::string_view text)
{
    // For text that is all white space the trimmed view is empty, so the whole size is returned
    // before the pointer arithmetic, which needs a view that ends inside `text`.
    std::string_view kept = trim_unicode_space(text);
    if (kept.empty())
        return text.size();
    return std::size_t((text.data() + text.size()) - (kept.data() + kept.size()));
}

// Takes the white space and breaks at the front of `nodes` off into `out`.
void take_front(std::vector<ModelNode>& nodes, std::vector<ModelNode>& out)
{
    // Counts the nodes used up in full, which are erased in one go at the end. A text with white
    // space only in front is split instead: " a" gives " " to `out`, stays behind as "a" and ends
    // the loop.
    std::size_t taken = 0;
    while (taken < nodes.size()) {
        ModelNode& node = nodes[taken];
        if (is_break(node)) {
            out.push_back(std::move(node));
            ++taken;
            continue;
        }
        if (!node.is_leaf(EventKind::Text))
            break;
        std::size_t space = leading_space(node.text);
        if (space == 0)
            break;
        out.push_back(ModelNode::text_leaf(node.text.substr(0, space)));
        if (space < node.text.size()) {
            node.text.erase(0, space);
            break;
        }
        ++taken;
    }
    nodes.erase(nodes.begin(), nodes.begin() + std::ptrdiff_t(taken));
}

// The same at the back; `out` is in document order.
void take_back(std::vector<ModelNode>& nodes, std::vector<ModelNode>& out)
{
    // Nodes come off the back last first, so they gather here and are turned round at the end: "a
    // ", break leaves "a" and appends " ", break.
    std::vector<ModelNode> reversed;
    while (!nodes.empty()) {
        ModelNode& node = nodes.back();
        if (is_break(node)) {
            reversed.push_back(std::move(node));
            nodes.pop_back();
            continue;
        }
        if (!node.is_leaf(EventKind::Text))
            break;
        std::size_t space = trailing_space(node.text);
        if (space == 0)
            break;
        // The copy must be made before the text is shortened below.
        reversed.push_back(ModelNode::text_leaf(node.text.substr(node.text.size() - space)));
        if (space < node.text.size()) {
            node.text.resize(node.text.size() - space);
            break;
        }
        nodes.pop_back();
    }
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
        out.push_back(std::move(*it));
}

void lift_edges(std::vector<ModelNode>& nodes, std::size_t depth)
{
    // Bounds the recursion; content nested deeper than the limit keeps its edges as they are.
    if (depth > model_depth_limit)
        return;
    std::vector<ModelNode> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) {
        // Children go first, so that space leaving an inner element lands at the edge of the outer
        // one and can travel on: strong(emphasis("a ")) becomes strong(emphasis("a"), " ") and
        // then strong(emphasis("a")), " ". The content of pictures is left alone.
        if (node.element && !node.is(TagKind::Image))
            lift_edges(node.children, depth + 1);
        // Links are searched inside but keep their own edge space, as only the formatting kinds
        // give theirs up.
        if (!is_format(node)) {
            out.push_back(std::move(node));
            continue;
        }
        take_front(node.children, out);
        std::vector<ModelNode> after;
        take_back(node.children, after);
        // An element that held only space is now empty and is left out, while its space already
        // stands in `out`.
        if (!node.children.empty())
            out.push_back(std::move(node));
        for (auto& n : after)
            out.push_back(std::move(n));
    }
    nodes = std::move(out);
}

bool holds_picture(const std::vector<ModelNode>& nodes)
{
    for (const auto& node : nodes)
        if (node.is(TagKind::Image) || (node.element && holds_picture(node.children)))
            return true;
    return false;
}

}

void tidy_import_inlines(std::vector<ModelNode>& nodes)
{
    // Must run before the ends are trimmed: it can bring space from inside an element to the ends
    // of the content, where the next two calls then remove it.
    lift_edges(nodes, 0);
    std::vector<ModelNode> dropped;
    take_front(nodes, dropped);
    take_back(nodes, dropped);
}

bool has_import_content(const std::vector<ModelNode>& nodes)
{
    // Pictures are looked for separately because one without a description may add no text.
    return holds_picture(nodes) || !trim_unicode_space(markdown_inline_text(nodes)).empty();
}

void flatten_import_breaks(std::vector<ModelNode>& nodes)
{
    std::vector<ModelNode> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) {
        if (node.element) {
            flatten_import_breaks(node.children);
            out.push_back(std::move(node));
            continue;
        }
        if (is_break(node))
            node = ModelNode::text_leaf(" ");
        // Neighbouring texts are joined, so "a", break, "b" becomes the single leaf "a b". An
        // element in between keeps them apart.
        if (node.is_leaf(EventKind::Text) && !out.empty() && out.back().is_leaf(EventKind::Text)) {
            std::string& text = out.back().text;
            // A break beside white space adds none.
            if (node.text == " " && !text.empty() && text.back() == ' ')
                continue;
            if (text == " " && node.text.starts_with(' '))
                text.clear();
            text += node.text;
            continue;
        }
        out.push_back(std::move(node));
    }
    nodes = std::move(out);
}

bool line_breaks_kept(const ModelTag& tag)
{
    return tag.kind == TagKind::Paragraph || (tag.kind == TagKind::Heading && tag.level <= 2);
}

}

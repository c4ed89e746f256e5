/*
 * Turns a model into Markdown text by replaying it as parser events into the Markdown writer.
 * Neighbouring runs of the same emphasis are first joined in a copy, and that copy is checked for
 * shapes the writer cannot place. Only then are its events fed, so a refused model gives an error
 * and no partial text. The caller's model is not changed.
 */
#include "conversion/model/to_markdown.h"

#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

bool joins(TagKind kind)
{
    return kind == TagKind::Emphasis || kind == TagKind::Strong || kind == TagKind::Strikethrough;
}

// Appends a node or, when it is a joinable element right after one of its own kind, pours its
// children into that one. The children are added again through this same function, so the seam is
// joined at every depth: a strong element holding emphasis "a", followed by one holding emphasis
// "b", becomes one strong element with one emphasis that has the leaves "a" and "b".
void merge_into(std::vector<ModelNode>& out, ModelNode node)
{
    if (node.element && joins(node.tag->kind) && !out.empty() && out.back().is(node.tag->kind)) {
        ModelNode& last = out.back();
        // Taken out first, since the element's child list is rebuilt from empty below.
        std::vector<ModelNode> children = std::move(last.children);
        for (auto& c : node.children)
            children.push_back(std::move(c));
        last.children.clear();
        for (auto& c : children)
            merge_into(last.children, std::move(c));
        return;
    }
    out.push_back(std::move(node));
}

bool is_block_leaf(const ModelNode& n)
{
    return !n.element && (n.kind == EventKind::Rule || n.kind == EventKind::Html);
}

bool is_block_element(const ModelNode& n)
{
    return n.element && !is_inline_tag(n.tag->kind);
}

// Whether the writer can place every node: the shapes the parser itself gives.
bool placeable(const std::vector<ModelNode>& nodes, const ModelNode* parent)
{
    // The top level has no parent and follows the rules of a block quote: items, table parts and
    // metadata blocks are refused there, while paragraphs, rules and loose inline nodes pass.
    TagKind kind = parent ? parent->tag->kind : TagKind::BlockQuote;
    for (const auto& n : nodes) {
        switch (kind) {
        case TagKind::List:
            if (!n.is(TagKind::Item))
                return false;
            break;
        case TagKind::Table:
            if (!n.is(TagKind::TableHead) && !n.is(TagKind::TableRow))
                return false;
            break;
        case TagKind::TableHead:
        case TagKind::TableRow:
            if (!n.is(TagKind::TableCell))
                return false;
            break;
        case TagKind::CodeBlock:
            if (!n.is_leaf(EventKind::Text))
                return false;
            break;
        case TagKind::BlockQuote:
        case TagKind::Item:
        case TagKind::FootnoteDefinition:
        case TagKind::HtmlBlock:
            if (n.is(TagKind::Item) || n.is(TagKind::TableHead) || n.is(TagKind::TableRow) || n.is(TagKind::TableCell)
                || n.is(TagKind::MetadataBlock))
                return false;
            break;
        default:
            // Paragraphs, headings, cells and inline elements hold a line of text.
            if (is_block_element(n) || is_block_leaf(n))
                return false;
            break;
        }
        if (n.element) {
            if (n.tag->kind == TagKind::Heading && (n.tag->level < 1 || n.tag->level > 6))
                return false;
            if (!placeable(n.children, &n))
                return false;
        }
    }
    return true;
}

}

std::vector<ModelNode> merge_adjacent_emphasis(const std::vector<ModelNode>& nodes)
{
    std::vector<ModelNode> out;
    out.reserve(nodes.size());
    for (const auto& n : nodes) {
        ModelNode copy;
        // An element is copied without its children, because the merged children take their place;
        // copying the whole node would copy the subtree for nothing.
        if (n.element) {
            copy.element = true;
            copy.tag = n.tag;
            copy.children = merge_adjacent_emphasis(n.children);
        } else {
            copy = n;
        }
        merge_into(out, std::move(copy));
    }
    return out;
}

Result<std::string> model_to_markdown(const ConversionModel& model)
{
    markdown::WriterSettings settings;
    settings.code_fence = 4;
    settings.bullet = '*';
    settings.same_item_number = true;
    settings.rule = "---";
    settings.hard_break_spaces = true;
    settings.html_sup_sub = true;
    settings.quote_prefix = " > ";
    settings.reference_links = true;
    settings.indented_code = true;
    return model_to_markdown(model, settings);
}

Result<std::string> model_to_markdown(const ConversionModel& model, const markdown::WriterSettings& settings)
{
    // The events point into this copy, so it stays alive until the writer has finished.
    auto joined = merge_adjacent_emphasis(model);
    if (!placeable(joined, nullptr))
        return fail(Error::invalid("Unexpected event while reconstructing Markdown"));
    std::string out;
    markdown::MarkdownWriter writer(out, settings);
    visit_events(joined, [&](const markdown::Event& e) { writer.feed(e); });
    writer.finish();
    // Emptiness is tested first because back() needs a character; an empty text becomes a single
    // line feed.
    if (out.empty() || out.back() != '\n')
        out += '\n';
    return out;
}

}

/*
 * Turns labelled footnotes into numbered ones and can lay them out as closing paragraphs. One
 * shared routine lower-cases the reference labels, lists them in order of appearance, takes the
 * definitions out of the model, and rewrites references as positions in that list, in the body and
 * in the returned notes alike. The labels have to be listed before any reference is overwritten by
 * its number.
 */
#include "conversion/model/footnotes.h"

#include <algorithm>

#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

void lower_footnote_refs(std::vector<ModelNode>& nodes)
{
    for (auto& n : nodes) {
        if (n.element)
            lower_footnote_refs(n.children);
        else if (n.kind == EventKind::FootnoteReference)
            n.text = unicode_lower(n.text);
    }
}

}

void collect_footnote_labels(const std::vector<ModelNode>& nodes, std::vector<std::string>& labels)
{
    for (const auto& n : nodes) {
        if (n.element) {
            collect_footnote_labels(n.children, labels);
            continue;
        }
        if (n.kind == EventKind::FootnoteReference && std::find(labels.begin(), labels.end(), n.text) == labels.end())
            labels.push_back(n.text);
    }
}

void renumber_footnote_refs(std::vector<ModelNode>& nodes, const std::vector<std::string>& order)
{
    for (auto& n : nodes) {
        if (n.element) {
            renumber_footnote_refs(n.children, order);
            continue;
        }
        if (n.kind != EventKind::FootnoteReference)
            continue;
        auto it = std::find(order.begin(), order.end(), n.text);
        // Every cited label is in the order, which is built from the same nodes; a
        // label missing from it keeps its text rather than get a wrong number.
        if (it != order.end())
            n.text = std::to_string(size_t(it - order.begin()) + 1);
    }
}

namespace {

std::vector<NumberedNote> number_model_footnotes(ConversionModel& model, bool keep_uncited)
{
    // Labels that differ only in letter case are one label: the walks, which compare
    // labels as written, are given lower-cased ones.
    lower_footnote_refs(model);
    // The definitions are still in the model at this point, so references inside notes are listed
    // too, and a note cited only by another note gets a number.
    std::vector<std::string> order;
    collect_footnote_labels(model, order);
    std::vector<std::pair<std::string, std::vector<ModelNode>>> definitions;
    collect_footnote_definitions(model, definitions);
    // Uncited labels go behind the cited ones, so no cited number shifts: with b cited and a, b, c
    // defined, the order is b, a, c.
    if (keep_uncited)
        for (const auto& definition : definitions)
            if (auto label = unicode_lower(definition.first); std::find(order.begin(), order.end(), label) == order.end())
                order.push_back(std::move(label));
    renumber_footnote_refs(model, order);
    std::vector<NumberedNote> notes;
    for (auto& [label, content] : definitions) {
        auto it = std::find(order.begin(), order.end(), unicode_lower(label));
        if (it == order.end())
            continue;
        uint64_t number = uint64_t(it - order.begin()) + 1;
        // Definitions labelled "Note" and "note" share one number, so the later one stops here.
        if (std::any_of(notes.begin(), notes.end(), [&](const auto& n) { return n.number == number; }))
            continue;
        // The content left the model before the references there were renumbered, so its own still
        // hold labels, lower-cased at the start.
        renumber_footnote_refs(content, order);
        notes.push_back({ number, std::move(content) });
    }
    // Definitions may stand in another order than their citations.
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return notes;
}

}

std::vector<NumberedNote> number_footnotes(ConversionModel& model)
{
    return number_model_footnotes(model, false);
}

std::vector<NumberedNote> number_all_footnotes(ConversionModel& model)
{
    return number_model_footnotes(model, true);
}

void append_notes_section(ConversionModel& model, const std::string& title, std::vector<NumberedNote> notes)
{
    if (notes.empty())
        return;
    std::vector<ModelNode> strong;
    strong.push_back(ModelNode::text_leaf(title));
    std::vector<ModelNode> heading;
    heading.push_back(ModelNode::make(TagKind::Strong, std::move(strong)));
    model.push_back(ModelNode::make(TagKind::Paragraph, std::move(heading)));
    for (auto& note : notes) {
        // Loose text in a note gets a paragraph first, so the test below can find one to carry the
        // number.
        auto blocks = wrap_loose_inlines(std::move(note.content));
        std::string number = std::to_string(note.number);
        if (!blocks.empty() && blocks.front().is(TagKind::Paragraph)) {
            auto& children = blocks.front().children;
            children.insert(children.begin(), ModelNode::text_leaf(number + ". "));
        } else {
            // An empty note, or one that opens with a list or code, has its number in a paragraph
            // of its own, as "3.".
            std::vector<ModelNode> lead;
            lead.push_back(ModelNode::text_leaf(number + "."));
            model.push_back(ModelNode::make(TagKind::Paragraph, std::move(lead)));
        }
        for (auto& b : blocks)
            model.push_back(std::move(b));
    }
}

}

/*
 * Swaps the contents markers at the top level of a model for a list built from its headings. A
 * model without a marker is left untouched. Otherwise the headings are collected before any node
 * is moved, and the rebuilt node list then replaces the old one.
 */
#include "conversion/model/table_of_contents.h"

#include <algorithm>

#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

bool is_marker(const ModelNode& n)
{
    return n.is_leaf(EventKind::Html) && n.text == toc_marker;
}

}

void insert_table_of_contents(ConversionModel& model, bool linked)
{
    if (std::none_of(model.begin(), model.end(), is_marker))
        return;
    std::vector<HeadingRecord> headings;
    collect_headings(model, headings);
    std::optional<ModelNode> list;
    if (!headings.empty()) {
        // The smallest level present becomes the outermost one: headings of levels 2, 3, 2 give a
        // list that starts at level 2.
        uint8_t outermost = std::min_element(headings.begin(), headings.end(), [](const auto& a, const auto& b) {
                                return a.level < b.level;
                            })->level;
        list = toc_list_from_headings(headings, outermost, linked);
    }
    ConversionModel out;
    out.reserve(model.size() + 2);
    for (auto& n : model) {
        if (!is_marker(n)) {
            out.push_back(std::move(n));
            continue;
        }
        if (!list)
            continue;
        if (linked)
            out.push_back(ModelNode::leaf(EventKind::Html, "<nav class=\"toc\">\n"));
        // Copied, not moved, because a later marker needs the same list again.
        out.push_back(*list);
        if (linked)
            out.push_back(ModelNode::leaf(EventKind::Html, "</nav>\n"));
    }
    model = std::move(out);
}

}

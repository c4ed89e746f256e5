/*
 * Rebuilds nested lists from list paragraphs handed over one at a time, walking down the last item
 * of the last list and appending there, so paragraphs must come in document order.
 */
#include "conversion/model/import_lists.h"

namespace kavelu::conversion {

void push_import_list_item(std::vector<ModelNode>& nodes, unsigned depth, bool ordered, uint64_t start,
                           ModelNode paragraph)
{
    // Iterative over the depth, so a large depth from an importer costs no stack.
    std::vector<ModelNode>* level = &nodes;
    for (; depth > 0; --depth) {
        // On empty `nodes`, depth 1 first makes a bullet list with one empty item, and the
        // paragraph's own list then goes inside that item.
        if (level->empty() || !level->back().is(TagKind::List)) {
            std::vector<ModelNode> items;
            items.push_back(ModelNode::make(TagKind::Item));
            level->push_back(ModelNode::make(TagKind::List, std::move(items)));
        }
        ModelNode& list = level->back();
        if (list.children.empty())
            list.children.push_back(ModelNode::make(TagKind::Item));
        level = &list.children.back().children;
    }
    // A list counts as ordered when its tag has a start number. When the last list fits, `start`
    // is ignored: numbers 1 and 7 in a row share one list starting at 1.
    bool fits = !level->empty() && level->back().is(TagKind::List)
        && level->back().tag->start.has_value() == ordered;
    if (!fits) {
        ModelTag tag;
        tag.kind = TagKind::List;
        if (ordered)
            tag.start = start;
        level->push_back(ModelNode::make(std::move(tag)));
    }
    std::vector<ModelNode> item;
    item.push_back(std::move(paragraph));
    level->back().children.push_back(ModelNode::make(TagKind::Item, std::move(item)));
}

}

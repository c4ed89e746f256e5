/*
 * Walks the node tree depth first and puts a new bold paragraph in front of the content of each
 * alert quote.
 */
#include "conversion/model/alerts.h"

#include "conversion/model/walkers.h"

namespace kavelu::conversion {

void title_alert_blocks(std::vector<ModelNode>& nodes, const std::map<std::string, std::string>& titles)
{
    for (auto& n : nodes) {
        if (!n.element)
            continue;
        // Children go first, so the walk never visits the title paragraph that is inserted below.
        title_alert_blocks(n.children, titles);
        if (n.tag->kind != TagKind::BlockQuote || n.tag->alert == AlertKind::None)
            continue;
        std::vector<ModelNode> text;
        text.push_back(ModelNode::text_leaf(alert_title(n.tag->alert, titles)));
        std::vector<ModelNode> strong;
        strong.push_back(ModelNode::make(TagKind::Strong, std::move(text)));
        n.children.insert(n.children.begin(), ModelNode::make(TagKind::Paragraph, std::move(strong)));
    }
}

}

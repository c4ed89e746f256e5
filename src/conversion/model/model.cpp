/*
 * Converts tags between the parser's form and the model's owning form, and builds the model's
 * nodes. The conversions copy field by field in both directions, so a field added to the tag has
 * to be added to both.
 */
#include "conversion/model/model.h"

namespace kavelu::conversion {

ModelTag ModelTag::from(const markdown::Tag& t)
{
    ModelTag tag;
    tag.kind = t.kind;
    tag.level = t.level;
    tag.fenced = t.fenced;
    tag.alert = t.alert;
    tag.metadata = t.metadata;
    tag.link_type = t.link_type;
    tag.start = t.start;
    tag.info = t.info;
    tag.dest_url = t.dest_url;
    tag.title = t.title;
    tag.id = t.id;
    tag.has_id = t.has_id;
    tag.alignments.assign(t.alignments.begin(), t.alignments.end());
    return tag;
}

// The result borrows this tag's texts, so the tag must outlive it and stay unchanged while it is
// in use.
markdown::Tag ModelTag::view() const
{
    markdown::Tag t;
    t.kind = kind;
    t.level = level;
    t.fenced = fenced;
    t.alert = alert;
    t.metadata = metadata;
    t.link_type = link_type;
    t.start = start;
    t.info = info;
    t.dest_url = dest_url;
    t.title = title;
    t.id = id;
    t.has_id = has_id;
    t.alignments = alignments;
    return t;
}

ModelNode ModelNode::leaf(EventKind kind, std::string text)
{
    // The tag box stays empty, so a leaf allocates no tag.
    ModelNode n;
    n.kind = kind;
    n.text = std::move(text);
    return n;
}

ModelNode ModelNode::make(ModelTag tag, std::vector<ModelNode> children)
{
    ModelNode n;
    // `kind` keeps its default of Text here, which is why `is_leaf` tests `element` first.
    n.element = true;
    n.tag = std::move(tag);
    n.children = std::move(children);
    return n;
}

ModelNode ModelNode::make(TagKind kind, std::vector<ModelNode> children)
{
    // The other tag fields keep their defaults; a list made this way has no start number and so is
    // a bullet list.
    ModelTag tag;
    tag.kind = kind;
    return make(std::move(tag), std::move(children));
}

bool is_inline_tag(TagKind kind)
{
    switch (kind) {
    case TagKind::Emphasis:
    case TagKind::Strong:
    case TagKind::Strikethrough:
    case TagKind::Superscript:
    case TagKind::Subscript:
    case TagKind::Link:
    case TagKind::Image:
        return true;
    default:
        return false;
    }
}

}

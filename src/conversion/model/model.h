#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "markdown/event.h"

namespace kavelu::conversion {

using markdown::AlertKind;
using markdown::Alignment;
using markdown::EventKind;
using markdown::TagKind;

/// The tag of a model element: a parser tag whose texts the model owns.
struct ModelTag {
    TagKind kind = TagKind::Paragraph;
    /// Heading: 1 to 6.
    uint8_t level = 0;
    /// Code block: fenced (with `info`) or indented.
    bool fenced = false;
    AlertKind alert = AlertKind::None;
    markdown::MetadataKind metadata = markdown::MetadataKind::YamlStyle;
    markdown::LinkType link_type = markdown::LinkType::Inline;
    /// List: the first number of an ordered list; none for a bullet list.
    std::optional<uint64_t> start;
    /// Code block: the info text. Footnote definition: the label.
    std::string info;
    /// Link and image.
    std::string dest_url;
    std::string title;
    /// Link and image: the reference id. Heading: the anchor.
    std::string id;
    bool has_id = false;
    /// Table: each column's alignment.
    std::vector<Alignment> alignments;

    static ModelTag from(const markdown::Tag& tag);
    /// The parser's form, pointing into this tag.
    markdown::Tag view() const;
};

/// A tag held apart from its node, so that the many leaves of a model stay small; a
/// copy copies the tag. A node without one reads as a default tag.
class TagBox {
public:
    TagBox() = default;
    TagBox(ModelTag tag) : m_tag(std::make_unique<ModelTag>(std::move(tag))) {}
    TagBox(const TagBox& other) : m_tag(other.m_tag ? std::make_unique<ModelTag>(*other.m_tag) : nullptr) {}
    TagBox(TagBox&&) noexcept = default;
    TagBox& operator=(const TagBox& other)
    {
        if (this != &other)
            m_tag = other.m_tag ? std::make_unique<ModelTag>(*other.m_tag) : nullptr;
        return *this;
    }
    TagBox& operator=(TagBox&&) noexcept = default;

    ModelTag* operator->() { return &get(); }
    const ModelTag* operator->() const { return &get(); }
    ModelTag& operator*() { return get(); }
    const ModelTag& operator*() const { return get(); }

private:
    ModelTag& get()
    {
        if (!m_tag)
            m_tag = std::make_unique<ModelTag>();
        return *m_tag;
    }
    const ModelTag& get() const
    {
        static const ModelTag none;
        return m_tag ? *m_tag : none;
    }
    std::unique_ptr<ModelTag> m_tag;
};

/// One node of the conversion model: an element (a tag and its children) or a leaf
/// (one parser event that neither starts nor ends an element).
struct ModelNode {
    bool element = false;
    /// Leaf: the event kind (never Start or End).
    EventKind kind = EventKind::Text;
    /// Element: its tag.
    TagBox tag;
    /// Leaf: the text of a text, code, math or HTML leaf; a footnote reference's label.
    std::string text;
    /// Task-list marker: ticked.
    bool checked = false;
    /// Element: its children.
    std::vector<ModelNode> children;

    static ModelNode leaf(EventKind kind, std::string text = {});
    static ModelNode text_leaf(std::string text) { return leaf(EventKind::Text, std::move(text)); }
    static ModelNode make(ModelTag tag, std::vector<ModelNode> children = {});
    static ModelNode make(TagKind kind, std::vector<ModelNode> children = {});

    bool is(TagKind k) const { return element && tag->kind == k; }
    bool is_leaf(EventKind k) const { return !element && kind == k; }
};

/// The tree of one document: its top-level blocks in source order.
using ConversionModel = std::vector<ModelNode>;

/// The text of the table-of-contents marker that stands where "[toc]" was written.
inline constexpr std::string_view toc_marker = "<!-- kavelu:toc -->\n";

/// Whether elements of this kind stand inside a run of inline text.
bool is_inline_tag(TagKind kind);

}

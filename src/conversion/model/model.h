#pragma once

#include <cstdint>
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

/// One node of the conversion model: an element (a tag and its children) or a leaf
/// (one parser event that neither starts nor ends an element).
struct ModelNode {
    bool element = false;
    /// Leaf: the event kind (never Start or End).
    EventKind kind = EventKind::Text;
    /// Element: its tag.
    ModelTag tag;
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

    bool is(TagKind k) const { return element && tag.kind == k; }
    bool is_leaf(EventKind k) const { return !element && kind == k; }
};

/// The tree of one document: its top-level blocks in source order.
using ConversionModel = std::vector<ModelNode>;

/// The text of the table-of-contents marker that stands where "[toc]" was written.
inline constexpr std::string_view toc_marker = "<!-- kavelu:toc -->\n";

/// Whether elements of this kind stand inside a run of inline text.
bool is_inline_tag(TagKind kind);

}

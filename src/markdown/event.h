#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace kavelu::markdown {

/// A byte range [begin, end) of the source text.
struct Range {
    size_t begin = 0;
    size_t end = 0;
    bool operator==(const Range&) const = default;
};

enum class TagKind : uint8_t {
    Paragraph,
    Heading,
    BlockQuote,
    CodeBlock,
    HtmlBlock,
    List,
    Item,
    FootnoteDefinition,
    DefinitionList,
    DefinitionListTitle,
    DefinitionListDefinition,
    Table,
    TableHead,
    TableRow,
    TableCell,
    Emphasis,
    Strong,
    Strikethrough,
    Superscript,
    Subscript,
    Link,
    Image,
    MetadataBlock,
};

enum class Alignment : uint8_t { None, Left, Center, Right };
enum class AlertKind : uint8_t { None, Note, Tip, Important, Warning, Caution };
enum class MetadataKind : uint8_t { YamlStyle, PlusesStyle };

enum class LinkType : uint8_t {
    Inline,
    Reference,
    ReferenceUnknown,
    Collapsed,
    CollapsedUnknown,
    Shortcut,
    ShortcutUnknown,
    Autolink,
    Email,
    WikiLink,
};

/// One `name=value` (or bare `name`) of a heading's attribute block.
struct HeadingAttribute {
    std::string_view name;
    std::optional<std::string_view> value;
};

/// The element a Start or End event opens or closes, with what the source says about it.
/// Views point into the source text or into storage owned by the parser that made the
/// event; both outlive the parser's events only as long as the parser and the text do.
struct Tag {
    TagKind kind = TagKind::Paragraph;
    /// Heading: 1 to 6.
    uint8_t level = 0;
    /// Code block: fenced (with `info`) or indented.
    bool fenced = false;
    /// Wiki link: whether the link names a text of its own after "|".
    bool has_pothole = false;
    AlertKind alert = AlertKind::None;
    MetadataKind metadata = MetadataKind::YamlStyle;
    LinkType link_type = LinkType::Inline;
    /// List: the first item's number of an ordered list; none for a bulleted one.
    std::optional<uint64_t> start;
    /// Code block: the info string. Footnote definition: the label.
    std::string_view info;
    /// Link and image.
    std::string_view dest_url;
    std::string_view title;
    /// Link and image: the reference label as written. Heading: the id, when given.
    std::string_view id;
    bool has_id = false;
    std::span<const std::string_view> classes;
    std::span<const HeadingAttribute> attrs;
    std::span<const Alignment> alignments;
};

enum class EventKind : uint8_t {
    Start,
    End,
    Text,
    Code,
    InlineMath,
    DisplayMath,
    Html,
    InlineHtml,
    FootnoteReference,
    SoftBreak,
    HardBreak,
    Rule,
    TaskListMarker,
};

/// One parser event: the start or end of an element, or a leaf. `range` is the bytes of
/// the source the event came from; the range of an element's Start and End is the whole
/// element.
struct Event {
    EventKind kind = EventKind::Text;
    /// Start/End: the element.
    Tag tag;
    /// Text, Code, math, Html, InlineHtml: the content; FootnoteReference: the label.
    std::string_view text;
    /// TaskListMarker: ticked.
    bool checked = false;
    Range range;
};

}

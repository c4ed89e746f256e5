/*
 * Turns parser events into the JSON array of a syntax-tree dump. A request passes the size limit
 * first, then the text is parsed whole and each event becomes one element, in order. An event with
 * a payload is an object of one key, its kind, and the others are bare strings. Start tags give
 * their full data while end tags give their name or a short value, so the two have separate
 * functions. Strings from the source go through one helper that copies them as valid UTF-8.
 */
#include "markdown/markdown_ast.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "markdown/parser.h"

namespace kavelu::markdown {

namespace {

using json = nlohmann::json;

// JSON texts must be UTF-8; a source that is not gives U+FFFD where it breaks.
std::string owned(std::string_view text)
{
    // Either way the result is a copy, so the finished JSON does not depend on the source text or
    // the parsed events.
    return text::is_valid_utf8(text) ? std::string(text) : text::utf8_lossy(text);
}

const char* alignment_name(Alignment a)
{
    switch (a) {
    case Alignment::Left: return "Left";
    case Alignment::Center: return "Center";
    case Alignment::Right: return "Right";
    default: return "None";
    }
}

// Null stands for a plain quote: its start reads {"BlockQuote": null}, that of a note
// {"BlockQuote": "Note"}.
json alert_value(AlertKind kind)
{
    switch (kind) {
    case AlertKind::Note: return "Note";
    case AlertKind::Tip: return "Tip";
    case AlertKind::Important: return "Important";
    case AlertKind::Warning: return "Warning";
    case AlertKind::Caution: return "Caution";
    default: return nullptr;
    }
}

json link_type_value(const Tag& tag)
{
    switch (tag.link_type) {
    case LinkType::Inline: return "Inline";
    case LinkType::Reference: return "Reference";
    case LinkType::ReferenceUnknown: return "ReferenceUnknown";
    case LinkType::Collapsed: return "Collapsed";
    case LinkType::CollapsedUnknown: return "CollapsedUnknown";
    case LinkType::Shortcut: return "Shortcut";
    case LinkType::ShortcutUnknown: return "ShortcutUnknown";
    case LinkType::Autolink: return "Autolink";
    case LinkType::Email: return "Email";
    // The one link type with data of its own, so an object among strings: {"WikiLink":
    // {"has_pothole": true}}.
    case LinkType::WikiLink: return {{"WikiLink", {{"has_pothole", tag.has_pothole}}}};
    }
    return nullptr;
}

const char* metadata_name(MetadataKind kind)
{
    return kind == MetadataKind::PlusesStyle ? "PlusesStyle" : "YamlStyle";
}

// There is no default case, so a compiler's switch warning can point at a kind added to the enum
// but not here. The empty string is left for values outside the enum.
const char* bare_name(TagKind kind)
{
    switch (kind) {
    case TagKind::Paragraph: return "Paragraph";
    case TagKind::Heading: return "Heading";
    case TagKind::BlockQuote: return "BlockQuote";
    case TagKind::CodeBlock: return "CodeBlock";
    case TagKind::HtmlBlock: return "HtmlBlock";
    case TagKind::List: return "List";
    case TagKind::Item: return "Item";
    case TagKind::FootnoteDefinition: return "FootnoteDefinition";
    case TagKind::DefinitionList: return "DefinitionList";
    case TagKind::DefinitionListTitle: return "DefinitionListTitle";
    case TagKind::DefinitionListDefinition: return "DefinitionListDefinition";
    case TagKind::Table: return "Table";
    case TagKind::TableHead: return "TableHead";
    case TagKind::TableRow: return "TableRow";
    case TagKind::TableCell: return "TableCell";
    case TagKind::Emphasis: return "Emphasis";
    case TagKind::Strong: return "Strong";
    case TagKind::Strikethrough: return "Strikethrough";
    case TagKind::Superscript: return "Superscript";
    case TagKind::Subscript: return "Subscript";
    case TagKind::Link: return "Link";
    case TagKind::Image: return "Image";
    case TagKind::MetadataBlock: return "MetadataBlock";
    }
    return "";
}

// Tags with data give an object keyed by their name, and the default branch gives the name alone,
// as for "Paragraph". A field added to `Tag` shows in the dump only once it is written here.
json start_value(const Tag& tag)
{
    switch (tag.kind) {
    case TagKind::Heading: {
        // Made an array from the start: a default json value is null, and a heading without
        // attributes would then give null in place of [].
        json attrs = json::array();
        // Each attribute is a pair, with null where it has no value: k with value v and a bare x
        // give [["k","v"],["x",null]].
        for (const auto& a : tag.attrs)
            attrs.push_back(json::array({owned(a.name), a.value ? json(owned(*a.value)) : json(nullptr)}));
        json classes = json::array();
        for (auto c : tag.classes)
            classes.push_back(owned(c));
        return {{"Heading",
                 {{"attrs", std::move(attrs)},
                  {"classes", std::move(classes)},
                  {"id", tag.has_id ? json(owned(tag.id)) : json(nullptr)},
                  {"level", write_heading_level(tag.level)}}}};
    }
    case TagKind::BlockQuote:
        return {{"BlockQuote", alert_value(tag.alert)}};
    case TagKind::CodeBlock:
        if (tag.fenced)
            return {{"CodeBlock", {{"Fenced", owned(tag.info)}}}};
        return {{"CodeBlock", "Indented"}};
    case TagKind::List:
        // `start` is empty for a bullet list, which gives null.
        return {{"List", tag.start ? json(*tag.start) : json(nullptr)}};
    case TagKind::FootnoteDefinition:
        return {{"FootnoteDefinition", owned(tag.info)}};
    case TagKind::Table: {
        json alignments = json::array();
        for (auto a : tag.alignments)
            alignments.push_back(alignment_name(a));
        return {{"Table", std::move(alignments)}};
    }
    case TagKind::Link:
    case TagKind::Image:
        return {{bare_name(tag.kind),
                 {{"dest_url", owned(tag.dest_url)},
                  {"id", owned(tag.id)},
                  {"link_type", link_type_value(tag)},
                  {"title", owned(tag.title)}}}};
    case TagKind::MetadataBlock:
        return {{"MetadataBlock", metadata_name(tag.metadata)}};
    default:
        return bare_name(tag.kind);
    }
}

json end_value(const Tag& tag)
{
    switch (tag.kind) {
    case TagKind::Heading:
        return {{"Heading", write_heading_level(tag.level)}};
    case TagKind::BlockQuote:
        return {{"BlockQuote", alert_value(tag.alert)}};
    case TagKind::List:
        // The end tells just whether the list was numbered: a list from 3 starts as {"List": 3}
        // and ends as {"List": true}.
        return {{"List", tag.start.has_value()}};
    case TagKind::MetadataBlock:
        return {{"MetadataBlock", metadata_name(tag.metadata)}};
    default:
        return bare_name(tag.kind);
    }
}

}

std::string write_heading_level(uint8_t level)
{
    // The level is converted as an integer, so 2 gives "H2"; its range is not checked.
    return "H" + std::to_string(level);
}

json event_to_json(const Event& e)
{
    // Called in the branches that carry text, so breaks, rules and tags cost no UTF-8 check here.
    auto text = [&] { return owned(e.text); };
    switch (e.kind) {
    case EventKind::Start: return {{"Start", start_value(e.tag)}};
    case EventKind::End: return {{"End", end_value(e.tag)}};
    case EventKind::Text: return {{"Text", text()}};
    case EventKind::Code: return {{"Code", text()}};
    case EventKind::InlineMath: return {{"InlineMath", text()}};
    case EventKind::DisplayMath: return {{"DisplayMath", text()}};
    case EventKind::Html: return {{"Html", text()}};
    case EventKind::InlineHtml: return {{"InlineHtml", text()}};
    case EventKind::FootnoteReference: return {{"FootnoteReference", text()}};
    case EventKind::SoftBreak: return "SoftBreak";
    case EventKind::HardBreak: return "HardBreak";
    case EventKind::Rule: return "Rule";
    case EventKind::TaskListMarker: return {{"TaskListMarker", e.checked}};
    }
    return nullptr;
}

// Sets no bound on the size; `markdown_ast_reply` is the way in that does.
Result<json> handle_markdown_ast(std::string_view text)
{
    constexpr Option options = Option::Tables | Option::Footnotes | Option::Strikethrough | Option::TaskLists;
    auto parsed = parse_events(text, options);
    json out = json::array();
    for (const auto& e : parsed.events)
        out.push_back(event_to_json(e));
    return out;
}

Result<json> markdown_ast_reply(std::string_view text)
{
    // The limit counts bytes and is itself allowed: 1048576 pass, 1048577 do not. It is tested
    // before the parse, so a text over it is never read.
    if (text.size() > markdown_ast_text_limit) {
        return fail(Error::localized(
            LocalizedMessage("backend.limit").message_with_str("subject", "Markdown AST").message_with_str("limit", "1 MiB")));
    }
    return handle_markdown_ast(text);
}

}

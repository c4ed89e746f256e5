#pragma once

#include <functional>
#include <span>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/model/model.h"
#include "text/white_space.h"

namespace kavelu::conversion {

/// The parser's event stream of nodes, in document order: each element as its start
/// event, its children's events and its end event; each leaf as its event. The events
/// point into the nodes.
void flatten_model(const std::vector<ModelNode>& nodes, std::vector<markdown::Event>& out);
std::vector<markdown::Event> flatten_model(const std::vector<ModelNode>& nodes);
/// The same stream handed to `sink` one event at a time, none of it kept.
void visit_events(const std::vector<ModelNode>& nodes, const std::function<void(const markdown::Event&)>& sink);

/// The plain text of nodes: the texts of text, code and math leaves, a line feed for
/// each break; markup, HTML, references, rules and task markers add nothing.
std::string markdown_inline_text(const std::vector<ModelNode>& nodes);

/// A change to one run of inline text: characters `start`..`end` (Unicode scalar
/// values, end exclusive) of the run text become `text`.
struct TextEdit {
    size_t start = 0;
    size_t end = 0;
    std::u32string text;
};

using TextClosure = std::function<std::vector<TextEdit>(const std::u32string& run)>;
using EntryTest = std::function<bool(const ModelTag& tag)>;

/// Hands the run text of each maximal run of inline nodes to `closure` and applies the
/// edits it returns to the run's text leaves. In run text highlight marks and task
/// markers are nothing, breaks are U+000A, other inline leaves, pictures and inline
/// elements the entry test refuses are one U+FFFC. HTML leaves end a run; block
/// elements end it and are walked when the entry test admits them (never code, HTML
/// or metadata blocks).
void map_text_nodes(std::vector<ModelNode>& nodes, const TextClosure& closure, const EntryTest& enter);

/// One heading of a model.
struct HeadingRecord {
    std::string text;
    uint8_t level = 1;
    std::string id;
};

/// The headings among nodes, in document order (not inside headings).
void collect_headings(const std::vector<ModelNode>& nodes, std::vector<HeadingRecord>& out);

/// The title an exported file shows its reader (a PDF's and a Word file's title, an
/// HTML page's): the first heading's text with each run of white space one space and
/// none at either end, else `fallback` (the file's name) made the same way.
std::string export_title(const std::vector<ModelNode>& nodes, std::string_view fallback);

/// The nested bullet list of headings from the outermost level down; `linked` makes
/// each entry a link to "#" and the heading's id.
ModelNode toc_list_from_headings(std::span<const HeadingRecord> headings, uint8_t level, bool linked);

/// Takes every footnote definition out of the nodes (not those inside another
/// definition), in document order, as its label and children.
void collect_footnote_definitions(std::vector<ModelNode>& nodes,
                                  std::vector<std::pair<std::string, std::vector<ModelNode>>>& out);

/// Blocks from a mixed list: each run of non-block nodes between blocks becomes a
/// paragraph, unless its plain text is only white space, when it is dropped.
std::vector<ModelNode> wrap_loose_inlines(std::vector<ModelNode> nodes);

/// Whether an element holds a block among its children: an HTML block that the
/// sanitiser gave paragraphs, tables or lists, which the word-processor writers write
/// as those blocks rather than as one paragraph of their text.
bool holds_blocks(const ModelNode& node);

/// The length in characters of the web or mail address starting at `at`, or 0.
size_t starts_address(const char32_t* chars, size_t count, size_t at);

/// Appends text with "&", "<", ">" and '"' written as character references.
void escape_html(std::string_view text, std::string& out);

/// An alert kind's name in the alert-title map: "note", "tip" ...
std::string_view alert_kind_name(AlertKind kind);
/// The title of an alert kind: the map's text for its name, else the name capitalised.
std::string alert_title(AlertKind kind, const std::map<std::string, std::string>& titles);

/// The text layer's Unicode White_Space test and trims under the names the passes
/// use.
inline bool is_unicode_space(char32_t c) { return text::is_white_space(c); }
/// Text without the Unicode white space at its start.
inline std::string_view skip_unicode_space(std::string_view text) { return text::trim_start_white_space(text); }
/// Text without Unicode white space at either end.
inline std::string_view trim_unicode_space(std::string_view text) { return text::trim_white_space(text); }
/// The full Unicode lower-case mapping of a text (final sigma included).
std::string unicode_lower(std::string_view text);

std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

}

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/hwpx/registry.h"
#include "conversion/model/model.h"
#include "conversion/picture_table.h"
#include "conversion/template/resolve_template.h"

namespace kavelu::conversion {

/// One body paragraph as the block writer hands it on: the XML of its runs (possibly
/// empty), its paragraph property and its style.
struct HwpxParagraph {
    std::string runs;
    std::uint64_t para_pr = 0;
    std::uint64_t style = 0;
};

/// The thirteen styles of every export, by id.
namespace hwpx_style {
inline constexpr std::uint64_t Normal = 0, Body = 1, FirstOutline = 2, PageNumber = 8, Footnote = 9, Title = 10,
                               Quote = 11, Code = 12;
}

/// Where the blocks being written stand. Each nested call gets its own copy.
struct HwpxBlockContext {
    /// The list items around the blocks (0 in the body).
    std::uint64_t depth = 0;
    /// The innermost list's heading type: empty outside lists, "BULLET" or "NUMBER".
    std::string_view list_kind;
    /// The innermost list's bullet id (1) or numbering id.
    std::uint64_t list_id = 0;
    bool in_quote = false;
    bool in_footnote = false;
    /// Only the call that writes the document body, which may record the title.
    bool top_level = false;
    /// Inside raw HTML: its headings are headings, never the document's title.
    bool in_html = false;
};

/// The state of one HWPX export, shared by its writers; it belongs to the export's
/// thread alone.
struct HwpxWriterContext {
    HwpxWriterContext(const ResolvedTemplate& resolved, const ExportImages& images, const std::map<std::string, std::string>& alternates)
        : resolved(resolved), images(images), alternates(alternates)
    {
    }

    /// The position, among the body paragraphs, of the one written as the title.
    std::optional<std::size_t> title_index;
    HwpxRegistry registry;
    /// The pictures the package embeds, in order of first use.
    PictureTable pictures;
    HwpxCharStyle body_char;
    HwpxCharStyle code_char;
    HwpxCharStyle footnote_char;
    const ResolvedTemplate& resolved;
    const ExportImages& images;
    /// A font name to the face to use without it.
    const std::map<std::string, std::string>& alternates;
    /// The cited footnotes not yet written, by number in decimal.
    std::map<std::string, std::vector<ModelNode>> footnote_definitions;
    /// "NONE", "DOT_ABOVE" or "DOT_BELOW".
    std::string_view emphasis_mark = "NONE";
    /// "KEEP_WORD" or "BREAK_WORD".
    std::string_view non_latin_break = "BREAK_WORD";
    /// The last id handed out to a paragraph or object of the section.
    std::uint64_t next_id = 0;
    /// The width of the text area in HWPUNIT.
    std::int32_t text_width = 14400;
    bool title_mode = false;
    /// Set while a footnote's own text is written: a note holds no note of its own.
    bool writing_note = false;

    std::uint64_t take_id() { return ++next_id; }
};

}

#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <pugixml.hpp>

#include "base/result.h"
#include "conversion/model/model.h"
#include "conversion/picture_table.h"
#include "conversion/template/resolve_template.h"
#include "conversion/word/runs.h"
#include "conversion/word/word_document.h"

namespace kavelu::conversion {

/// What the body builder reads and adds to for one document.
struct DocxWriterContext {
    WordDocument& document;
    /// The template numbers headings, with `heading_numbering_id`.
    bool heading_numbering = false;
    unsigned heading_numbering_id = 2;
    Fonts code_fonts;
    const ExportImages& images;
    const ResolvedTemplate& resolved;
    /// The numbering id the next list takes.
    unsigned next_numbering_id = 2;
    /// Page width less the side margins, at least 1440 twips.
    std::uint32_t text_width = 1440;
    /// The template has a title and the model exactly one top-level level-1 heading,
    /// which becomes the title.
    bool title_mode = false;
};

/// Where one call of the builder stands.
struct DocxBlockContext {
    /// List nesting: the content of a list item is one deeper than its list.
    unsigned depth = 0;
    bool in_item = false;
    unsigned list_numbering_id = 0;
    bool in_quote = false;
    /// The item's own flag, shared with the quotes inside it: set once the item's
    /// first paragraph carries its number, so that no later paragraph of the item
    /// (a quote's included) takes a number of its own.
    bool* item_numbered = nullptr;
    /// Inside raw HTML: its headings are headings, never the document's title.
    bool in_html = false;
};

/// Paragraph properties a block may carry, written in the order Word's schema wants.
struct ParagraphFormat {
    const char* style = nullptr;
    bool keep_next = false;
    /// Numbering id and level.
    std::optional<std::pair<unsigned, unsigned>> numbering;
    bool bidi = false;
    struct Indent {
        std::int64_t left = 0;
        std::int64_t right = 0;
        std::optional<std::int64_t> first_line;
    };
    std::optional<Indent> indent;
    const char* jc = nullptr;
    std::optional<unsigned> outline;
    /// Faces of the paragraph mark (code blocks).
    const Fonts* mark_fonts = nullptr;
};

/// Appends the Word body of `nodes` to the document body (paragraphs and tables in
/// model order), adding one numbering definition per list. Lists nest nine levels at
/// most: a tenth fails with "backend.limit" (subject "backend.depth", "9 (DOCX)")
/// before anything of it is built. The first error ends the build.
Result<void> build_docx_document(DocxWriterContext& context, std::span<const ModelNode> nodes, const DocxBlockContext& block);

/// Appends one paragraph of inline content to `parent`, its runs starting from
/// `state`, and gives its direction; its properties are left to the caller
/// (`write_paragraph_format`).
Result<pugi::xml_node> build_docx_paragraph(DocxWriterContext& context, std::span<const ModelNode> nodes,
                                            pugi::xml_node parent, ParagraphFormat& format, RunState state = {});

/// The template's body alignment and first-line indent laid over a paragraph's format.
void apply_body_paragraph_format(const ResolvedTemplate& resolved, ParagraphFormat& format);

/// Writes the format as the paragraph's first child (`w:pPr`); nothing when empty.
void write_paragraph_format(pugi::xml_node paragraph, const ParagraphFormat& format);

}

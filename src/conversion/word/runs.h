#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <pugixml.hpp>

#include "base/result.h"
#include "conversion/model/model.h"
#include "conversion/picture_table.h"
#include "conversion/template/template_record.h"
#include "conversion/word/word_document.h"

namespace kavelu::conversion {

/// The inline formatting a run inherits from the containers around it.
struct RunState {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool highlight = false;
    bool superscript = false;
    /// The text of a code block: its runs carry the code fonts themselves, so they stay
    /// code whatever style the paragraph ends up with (a quote's, inside a quote).
    bool code = false;
};

/// The marks around inline code of a right-to-left paragraph (U+202A, U+202C): Word
/// and LibreOffice both keep the code's own order between them. The Word import
/// takes them off again.
inline constexpr std::string_view LeftToRightEmbedding = "\xE2\x80\xAA";
inline constexpr std::string_view PopDirectionalFormatting = "\xE2\x80\xAC";

/// What the runs of every paragraph of one document share.
struct DocxRunContext {
    WordDocument& document;
    /// The export's pictures by destination.
    const ExportImages& images;
    /// The faces of inline code and formulas.
    const Fonts& code_fonts;
    /// The paragraph runs right to left: inline code goes between the left-to-right
    /// marks, so that its text keeps its own order.
    bool code_left_to_right { false };
};

/// Appends the Word form of inline model nodes to `parent` (a paragraph, or a
/// hyperlink inside one), in order: runs of text, line breaks (a soft break is a
/// space) and tabs with the state's
/// formatting, inline code in the character style "KaveluInlineCode", formulas in the
/// code faces, footnote numbers raised, task markers as ballot boxes, links as
/// hyperlinks (an external relationship, or a bookmark's anchor for "#id" of a heading
/// the document holds), and pictures placed inline, shrunk into a 520 × 600 pixel box.
/// A picture without bytes in the image table becomes the text "[图片：alt]".
/// Fails with "backend.limit" (subject "backend.imagePixels") or "backend.failed"
/// ("DOCX") for a picture that cannot be placed, and with "backend.limit" (subject
/// "backend.depth", "128") for containers nested deeper than a model may be.
Result<void> docx_runs(DocxRunContext& context, std::span<const ModelNode> nodes, RunState state, pugi::xml_node parent,
                       std::size_t depth = 0);

/// A picture's extent in EMU (9525 a pixel), shrunk to fit 520 × 600 pixels, never
/// enlarged.
std::pair<std::uint64_t, std::uint64_t> picture_extent(std::uint32_t width, std::uint32_t height);

}

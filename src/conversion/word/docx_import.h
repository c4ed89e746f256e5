#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/error.h"
#include "base/result.h"
#include "conversion/model/model.h"
#include "conversion/word/docx_reader.h"

namespace kavelu::conversion {

/// How deep paragraph content (hyperlinks, tracked changes, content controls inside
/// one another) and content controls around blocks may nest in an imported document.
inline constexpr std::size_t DocxNestingLimit = 128;

/// Whether `node` is the element of this prefixed name.
inline bool is_word_element(pugi::xml_node node, std::string_view name)
{
    return std::string_view(node.name()) == name;
}

/// What the walkers of one Word import share.
struct DocxImportContext {
    DocxDocument& document;
    std::vector<LocalizedMessage>& warnings;
    /// Each picture part once: its `data:` URL, or none when it is no picture the
    /// program takes.
    std::map<std::string, std::optional<std::string>, std::less<>> pictures = {};
    /// Set when content nests deeper than `DocxNestingLimit`; the import then fails.
    bool too_deep = false;
    /// The archive's failure while a picture part was read; it ends the import.
    std::optional<Error> failure = std::nullopt;
};

/// The inline nodes of one paragraph's content, in document order: texts, tabs,
/// breaks, inline code (the "KaveluInlineCode" run style), emphasis, strong and
/// strikethrough from a run's own settings, links to addresses and bookmarks, and
/// pictures as `data:` URLs of their parts (a picture part that is missing or no PNG,
/// JPEG, GIF or WebP picture of at most 8 MiB leaves "[图片]" and
/// "backend.wordImage"); a picture linked from outside the package keeps its
/// address, for the import's picture step to judge. Tracked insertions, moved-to
/// text, fields and content controls keep the text they show, with one
/// "backend.wordRevisions" each; deleted and moved-from text is dropped with the same
/// warning. Symbols, field codes, footnote references and other marks the walk cannot
/// carry add "backend.wordUnsupported". Never fails; deeper nesting than the limit
/// sets `too_deep`, a picture part that cannot be read sets `failure`.
std::vector<ModelNode> docx_import_inlines(DocxImportContext& context, pugi::xml_node paragraph);

/// The blocks of a document's body, as `import_docx` describes them.
Result<ConversionModel> docx_import_body(DocxImportContext& context, pugi::xml_node body);

/// A Word document (the bytes of a DOCX package) as blocks of the conversion model:
/// headings by style ("Heading1" to "Heading6" in any letter case and spacing,
/// "Title", or a style of such a name), quotes ("Quote", "KaveluQuote"; consecutive
/// quote paragraphs make one quote), code blocks ("KaveluCode"), rules
/// ("KaveluRule"), lists nested by their numbering levels (a level's "bullet" format
/// a bullet list, any other an ordered list from its start), tables squared to their
/// widest row with the first row as head and its alignment (a cell spanning columns
/// or rows keeps its text in its first place, the others empty, with
/// "backend.mergedTable", as for rows of fewer cells), paragraphs. Empty
/// paragraphs are dropped. Content controls around blocks keep their content with a
/// "backend.wordMetadata" warning, as does anything else beside paragraphs and
/// tables with none; a cell's nested table adds "backend.nestedTable".
///
/// Fails with the reader's errors (archive limits, unreadable parts) and with
/// "backend.limit" (subject "backend.depth", limit "128") for deeper nesting.
Result<ConversionModel> import_docx(std::string_view bytes, std::vector<LocalizedMessage>& warnings);

}

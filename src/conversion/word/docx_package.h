#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/result.h"
#include "conversion/template/resolve_template.h"
#include "conversion/word/word_document.h"

namespace kavelu::conversion {

/// A header or footer part of the page-number line.
struct PagePart {
    enum class Kind { Default, Even, First };
    Kind kind = Kind::Default;
    bool footer = true;
    pugi::xml_document xml;
};

/// The relationship id of the `number`th page part (counted from 1 in the section's
/// order): "rIdHeader1", "rIdFooter2" …
std::string page_part_relationship(const PagePart& part, std::size_t number);

/// Gives an empty part its declaration and root element with the "w" and "r"
/// namespaces; returns the root.
pugi::xml_node word_part_root(pugi::xml_document& part, const char* name);

/// The XML of a part as one line, without a byte-order mark.
std::string xml_part_text(const pugi::xml_document& part);

/// The DOCX package of a built document: content types, relationships, the document
/// properties (empty but for the title, when there is one), the main part, the styles, settings (even and odd headers when asked),
/// the template's font table with alternate names, the numberings, empty comments and
/// notes parts, the page parts and the pictures, in that order.
Result<std::string> pack_docx(const WordDocument& document, const pugi::xml_document& styles,
                              const std::vector<PagePart>& page_parts, const ResolvedTemplate& resolved,
                              bool even_and_odd_headers, std::string_view title = {});

}

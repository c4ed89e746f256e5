/*
 * Wraps XML fragments in their root elements, links the parts through relationships and packs them
 * into the bytes of a zip archive. The paragraph helpers return strings to be joined into the
 * body, and the styled and numbered ones build on the plain one. Text goes in unescaped, so a
 * caller must write "&" as "&amp;".
 */
#pragma once

// Small Word packages made in a test: a body, and when asked for a numbering part,
// a styles part, more relationships of the main part and more entries.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/zip_archive.h"

namespace kavelu::testing {

struct DocxParts {
    // Placed inside w:body, ahead of the section properties that close it.
    std::string body;
    // Left empty, neither the numbering part nor its relationship is written; the same goes for
    // the styles.
    std::string numbering;
    std::string styles;
    /// `<Relationship …/>` elements added to the main part's relationships.
    std::string relationships;
    // Full path in the package and content, appended after the parts made here.
    std::vector<std::pair<std::string, std::string>> entries;
};

// Starts with a space so that it can directly follow a tag name.
inline constexpr const char* DocxNamespaces =
    R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")";

inline std::string make_docx(const DocxParts& parts)
{
    std::string document = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document")
        + DocxNamespaces + "><w:body>" + parts.body + "<w:sectPr/></w:body></w:document>";
    std::string package_rels = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                               R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
    std::string main_rels = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    // The target is relative to the folder of the main part, so it means word/numbering.xml. The
    // ids rIdNumbering and rIdStyles are used here, so added relationships need others.
    if (!parts.numbering.empty())
        main_rels += R"(<Relationship Id="rIdNumbering" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>)";
    if (!parts.styles.empty())
        main_rels += R"(<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    main_rels += parts.relationships + "</Relationships>";
    std::string numbering = std::string("<w:numbering") + DocxNamespaces + ">" + parts.numbering + "</w:numbering>";
    std::string styles = std::string("<w:styles") + DocxNamespaces + ">" + parts.styles + "</w:styles>";

    std::vector<conversion::ZipEntry> entries {
        { "_rels/.rels", package_rels },
        { "word/document.xml", document },
        { "word/_rels/document.xml.rels", main_rels },
    };
    if (!parts.numbering.empty())
        entries.push_back({ "word/numbering.xml", numbering });
    if (!parts.styles.empty())
        entries.push_back({ "word/styles.xml", styles });
    for (const auto& [name, content] : parts.entries)
        entries.push_back({ name, content });
    auto bytes = conversion::write_zip_archive(entries, "DOCX");
    // A failed write marks the test as failed but lets it go on with an empty string.
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::string();
}

/// A paragraph of one run of text, with paragraph properties when given.
inline std::string docx_paragraph(const std::string& text, const std::string& properties = "")
{
    std::string out = "<w:p>";
    if (!properties.empty())
        out += "<w:pPr>" + properties + "</w:pPr>";
    return out + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// The style is given by its id in the styles part, not by its display name.
inline std::string docx_styled(const std::string& text, const std::string& style)
{
    return docx_paragraph(text, "<w:pStyle w:val=\"" + style + "\"/>");
}

// Levels count from zero: id 3 and level 0 put the paragraph on the outermost level of list 3.
inline std::string docx_numbered(const std::string& text, int id, int level)
{
    return docx_paragraph(text, "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\""
                                    + std::to_string(id) + "\"/></w:numPr>");
}

}

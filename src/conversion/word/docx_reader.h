#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/result.h"
#include "conversion/zip_reader.h"

namespace kavelu::conversion {

/// A relationship of the main document part: its target resolved to a part name
/// inside the package, or as written for an external one.
struct PartRelationship {
    std::string type;
    std::string target;
    bool external = false;
};

/// One level of a numbering as an import reads it.
struct ImportNumberingLevel {
    std::string format = "decimal";
    std::uint64_t start = 1;
};

/// A paragraph's numbering: the numbering instance and the level.
struct ImportNumbering {
    std::uint64_t id = 0;
    unsigned level = 0;
};

/// A style as an import reads it.
struct ImportStyle {
    std::string name;
    std::string based_on;
    std::optional<ImportNumbering> numbering;
};

/// A picture part of the package: its name (its path in the package) and bytes.
struct PicturePart {
    std::string name;
    std::string bytes;
};

/// A Word document read from its package: the main part's tree with the
/// WordprocessingML elements and the relationship attributes under their usual
/// prefixes ("w:", "r:"), the main part's relationships, the numberings and the
/// styles. Picture parts are read when asked for. Borrows the package's bytes.
class DocxDocument {
public:
    pugi::xml_node body() const { return m_body; }
    const PartRelationship* relationship(std::string_view id) const;
    /// The level `level` of the abstract numbering that numbering instance `id` uses,
    /// when the instance, its abstract numbering and the level all exist.
    const ImportNumberingLevel* numbering_level(std::uint64_t id, unsigned level) const;
    const ImportStyle* style(std::string_view id) const;
    /// The picture part an internal image relationship names; none when the id names
    /// no such relationship or the part is missing. Errors are the archive's.
    Result<std::optional<PicturePart>> picture(std::string_view relationship_id);

private:
    friend Result<DocxDocument> read_docx(std::string_view bytes);
    DocxDocument(ZipReader archive) : m_archive(std::move(archive)) {}

    ZipReader m_archive;
    std::unique_ptr<std::string> m_main_text;
    std::unique_ptr<pugi::xml_document> m_main;
    pugi::xml_node m_body;
    std::map<std::string, PartRelationship, std::less<>> m_relationships;
    std::map<std::uint64_t, std::uint64_t> m_instances;
    std::map<std::uint64_t, std::map<unsigned, ImportNumberingLevel>> m_abstracts;
    std::map<std::string, ImportStyle, std::less<>> m_styles;
};

/// Opens a Word package: the archive's limits (2,048 entries, 100 MiB inflated, every
/// entry readable), then the main document part that the package's relationships
/// name, its relationships, numbering and styles. An XML part with a document type
/// declaration is refused, so no entity is ever declared, let alone expanded. An
/// unreadable archive or part is "backend.failed" (subject "DOCX"); the limits are
/// "backend.limit".
Result<DocxDocument> read_docx(std::string_view bytes);

/// The numbering property (`w:numPr`) of paragraph or style properties: the instance
/// id (0 when absent) and the level (0 when absent, at most 8).
std::optional<ImportNumbering> read_numbering_property(pugi::xml_node properties);

/// The part name a relationship target leads to from the part `source`: relative to
/// the source's folder, "/" for the package root, "." and ".." resolved and never
/// climbing above the root.
std::string resolve_part_name(std::string_view source, std::string_view target);

}

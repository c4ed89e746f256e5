#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "conversion/picture_table.h"

namespace kavelu::conversion {

/// One level of a numbering definition, in Word's terms.
struct NumberingLevel {
    unsigned level = 0;
    std::uint64_t start = 1;
    std::string format;
    std::string text;
    bool legal = false;
    /// The level's own indentation: left and hanging, in twips.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> indent;
};

/// An abstract numbering and the numbering instance of the same id that uses it.
struct NumberingDefinition {
    unsigned id = 0;
    std::vector<NumberingLevel> levels;
};

/// A relationship of the main document part.
struct DocumentRelationship {
    std::string id;
    std::string_view type;
    std::string target;
    bool external = false;
};

/// The Word document being built: the main part's tree, and what its content adds to
/// the other parts (numberings, relationships, pictures, heading bookmarks). Owned by
/// one export; dropped whole when the export fails.
struct WordDocument {
    WordDocument();

    pugi::xml_document main;
    pugi::xml_node body;
    std::vector<NumberingDefinition> numberings;
    std::vector<DocumentRelationship> relationships;
    PictureTable pictures;
    /// The bookmark around a heading, by the heading's id; placed around the first
    /// heading with that id only.
    struct Bookmark {
        std::string name;
        bool placed = false;
    };
    std::unordered_map<std::string, Bookmark> bookmarks;
    std::uint32_t next_bookmark = 0;
    std::uint32_t next_hyperlink = 1;
    std::uint32_t next_drawing = 1;
    /// The first paragraph whose style is the title, where the date line follows.
    pugi::xml_node title_paragraph;

    /// Adds the external hyperlink relationship of a target; returns its id.
    std::string add_hyperlink(std::string_view target);
};

/// Appends `text` to `out` with the characters XML 1.0 does not allow left out (C0
/// controls but tab, line feed and carriage return; U+FFFE and U+FFFF) and "&", "<",
/// ">" and, for an attribute, '"' written as references.
void append_xml_escaped(std::string& out, std::string_view text, bool attribute);

/// `text` without the characters XML 1.0 does not allow.
std::string xml_allowed_text(std::string_view text);

/// Appends the element `name` with the one attribute `w:val`.
pugi::xml_node append_word_value(pugi::xml_node parent, const char* name, const char* value);

/// Sets a pugixml text or attribute from a view, through `xml_allowed_text`.
void set_xml_text(pugi::xml_node element, std::string_view text);
void set_xml_attribute(pugi::xml_node element, const char* name, std::string_view value);

/// A link target as a URI a package relationship can hold: spaces, controls, bytes
/// beyond ASCII and the characters no URI has written as "%XX"; a "%" that starts no
/// escape becomes "%25".
std::string relationship_target(std::string_view destination);

}

/*
 * Unpacks a DOCX held in memory into a list of entries and turns its XML into short strings that a
 * test can compare whole. The usual path runs from the file's bytes to the package, from one
 * entry's text to a pugixml tree, and from that tree to one line for each top-level paragraph or
 * table. Failures on the way are reported through non-fatal gtest expectations, so the calling
 * test keeps running with whatever was read.
 */
#pragma once

// Reading a written DOCX back in the tests: the archive's entries through libzip and
// the parts as pugixml trees, with the Word body written short.

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

namespace kavelu::testing {

struct DocxEntry {
    std::string name;
    std::string content;
    zip_uint16_t method = 0;
    std::time_t mtime = 0;
};

struct DocxPackage {
    std::vector<DocxEntry> entries;

    // The pointer leads into `entries`, so it holds only while that vector is unchanged. The first
    // of several entries with the same name wins.
    const DocxEntry* entry(const std::string& name) const
    {
        for (const auto& e : entries)
            if (e.name == name)
                return &e;
        return nullptr;
    }
    // A missing entry and an empty one both give an empty string; `entry` tells them apart.
    std::string part(const std::string& name) const
    {
        const auto* e = entry(name);
        return e ? e->content : std::string();
    }
    // Names keep the archive's order, duplicates included, so a test can check which part comes
    // first.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(e.name);
        return out;
    }
};

inline DocxPackage read_docx(const std::string& bytes)
{
    DocxPackage package;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads straight from `bytes`, which must
    // outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    EXPECT_NE(archive, nullptr) << zip_error_strerror(&error);
    zip_error_fini(&error);
    if (!archive) {
        // Only a successful open hands the source over to the archive; after a failed one it must
        // be freed here.
        if (source)
            zip_source_free(source);
        return package;
    }
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        DocxEntry entry { stat.name, std::string(stat.size, '\0'), stat.comp_method, stat.mtime };
        // Empty entries, such as folders, have nothing to read and keep their empty content.
        if (stat.size > 0) {
            zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
            EXPECT_NE(file, nullptr);
            EXPECT_EQ(zip_fread(file, entry.content.data(), stat.size), zip_int64_t(stat.size));
            zip_fclose(file);
        }
        package.entries.push_back(std::move(entry));
    }
    // Frees the archive and its source without writing anything back.
    zip_discard(archive);
    return package;
}

inline pugi::xml_document parse_part(const std::string& text)
{
    pugi::xml_document document;
    // By default pugixml drops text made only of whitespace, which would lose a run holding a
    // single space.
    auto parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
    return document;
}

/// The text of a paragraph or a run: `w:t` as it stands, `w:tab` a tab, `w:br` a line
/// feed, a picture "[picture]".
inline std::string word_text(pugi::xml_node node)
{
    // Unlisted elements such as runs and links are descended into. Properties are skipped, or the
    // tab stops in `w:pPr` would count as typed tabs.
    std::string out;
    for (auto child : node.children()) {
        std::string_view name = child.name();
        if (name == "w:t")
            out += child.text().get();
        else if (name == "w:tab")
            out += '\t';
        else if (name == "w:br")
            out += '\n';
        else if (name == "w:drawing")
            out += "[picture]";
        else if (name != "w:pPr" && name != "w:rPr" && name != "w:instrText")
            out += word_text(child);
    }
    return out;
}

/// A paragraph written short: its style, numbering, indent, direction and alignment
/// in brackets, then its text: "[Heading1 num=2:0] Text".
inline std::string paragraph_summary(pugi::xml_node paragraph)
{
    // Marks keep this fixed order. Absent properties need no check, since pugixml's null nodes
    // just yield further null nodes.
    std::string marks;
    auto add = [&](const std::string& mark) { marks += (marks.empty() ? "" : " ") + mark; };
    auto properties = paragraph.child("w:pPr");
    if (auto style = properties.child("w:pStyle"))
        add(style.attribute("w:val").value());
    if (auto numbering = properties.child("w:numPr"))
        add(std::string("num=") + numbering.child("w:numId").attribute("w:val").value() + ":"
            + numbering.child("w:ilvl").attribute("w:val").value());
    if (auto indent = properties.child("w:ind")) {
        // A left indent of 720 with a first line of 360 gives "ind=720/360".
        std::string text = std::string("ind=") + indent.attribute("w:left").value();
        if (auto first = indent.attribute("w:firstLine"))
            text += std::string("/") + first.value();
        add(text);
    }
    if (properties.child("w:bidi"))
        add("bidi");
    if (auto jc = properties.child("w:jc"))
        add(std::string("jc=") + jc.attribute("w:val").value());
    return (marks.empty() ? "" : "[" + marks + "] ") + word_text(paragraph);
}

/// The body's children written short: paragraphs as above, tables as "table".
inline std::vector<std::string> body_summary(const pugi::xml_document& main)
{
    // Other children, such as section properties, add no line, so positions count paragraphs and
    // tables alone.
    std::vector<std::string> out;
    for (auto child : main.child("w:document").child("w:body").children()) {
        std::string_view name = child.name();
        if (name == "w:p")
            out.push_back(paragraph_summary(child));
        else if (name == "w:tbl")
            out.push_back("table");
    }
    return out;
}

}

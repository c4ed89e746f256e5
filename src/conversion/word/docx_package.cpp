/*
 * Builds a DOCX package in memory: pack_docx() renders each part to XML text and hands the list of
 * entries to write_zip_archive(). Simple parts are put together as strings with
 * append_xml_attribute(), while the numbering is built as a pugixml tree and rendered by
 * xml_part_text(). The parts refer to one another by name and id, so content types, relationships
 * and archive entries have to agree. Page parts are therefore numbered by their position in one
 * vector, and pictures by their own number, in every place that names them.
 */
#include "conversion/word/docx_package.h"

#include <deque>

#include "conversion/zip_archive.h"

namespace kavelu::conversion {

namespace {

// Opens the parts built as strings. An XML declaration must be the very first thing in a part, so
// nothing may be appended before it.
constexpr std::string_view Declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr const char* WordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* RelationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The namespace above with a trailing slash, used as a prefix for relationship types: adding
// "styles" gives the type of the styles part.
constexpr std::string_view Relationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view WordType = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// Lets pugixml save into a string. write() may be called several times for one document, so it
// appends; the string is held by reference and must outlive the writer.
class PartWriter : public pugi::xml_writer {
public:
    explicit PartWriter(std::string& out) : m_out(out) { }
    void write(const void* data, size_t size) override { m_out.append(static_cast<const char*>(data), size); }

private:
    std::string& m_out;
};

// Headers and footers share one count: a header followed by a footer gives "header1.xml" and
// "footer2.xml".
std::string page_part_name(const PagePart& part, std::size_t number)
{
    return (part.footer ? "footer" : "header") + std::to_string(number) + ".xml";
}

// Starts with a space, so calls can follow an element name or one another directly. Only the value
// is escaped; the name must already be valid XML.
void append_xml_attribute(std::string& out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    append_xml_escaped(out, value, true);
    out += '"';
}

std::string content_types_part(const std::vector<PagePart>& page_parts)
{
    std::string out(Declaration);
    out += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
    // Defaults go by file extension. Pictures get no override below, so an extension that the
    // document's pictures can carry must be listed here, or the package has a part without a type.
    for (auto [extension, type] : { std::pair { "png", "image/png" }, { "jpeg", "image/jpeg" }, { "jpg", "image/jpeg" },
                                    { "bmp", "image/bmp" }, { "gif", "image/gif" },
                                    { "rels", "application/vnd.openxmlformats-package.relationships+xml" },
                                    { "xml", "application/xml" } }) {
        out += "<Default";
        append_xml_attribute(out, "Extension", extension);
        append_xml_attribute(out, "ContentType", type);
        out += "/>";
    }
    // An override gives one part its own type in place of the generic "xml" default. Part names
    // here start with a slash, "/word/styles.xml", while the archive entry is "word/styles.xml".
    auto override_part = [&](std::string_view name, std::string type) {
        out += "<Override";
        append_xml_attribute(out, "PartName", name);
        append_xml_attribute(out, "ContentType", type);
        out += "/>";
    };
    override_part("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    override_part("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    override_part("/docProps/custom.xml", "application/vnd.openxmlformats-officedocument.custom-properties+xml");
    std::string word(WordType);
    override_part("/word/document.xml", word + "document.main+xml");
    override_part("/word/styles.xml", word + "styles+xml");
    override_part("/word/settings.xml", word + "settings+xml");
    override_part("/word/fontTable.xml", word + "fontTable+xml");
    override_part("/word/comments.xml", word + "comments+xml");
    override_part("/word/numbering.xml", word + "numbering+xml");
    override_part("/word/commentsExtended.xml", word + "commentsExtended+xml");
    override_part("/word/footnotes.xml", word + "footnotes+xml");
    // A new part needs its line here, its relationship and its archive entry; the page parts get
    // all three from loops over the same vector with i + 1.
    for (std::size_t i = 0; i < page_parts.size(); ++i)
        override_part("/word/" + page_part_name(page_parts[i], i + 1), word + (page_parts[i].footer ? "footer+xml" : "header+xml"));
    out += "</Types>";
    return out;
}

void append_relationship_element(std::string& out, std::string_view id, std::string_view type, std::string_view target, bool external)
{
    out += "<Relationship";
    append_xml_attribute(out, "Id", id);
    append_xml_attribute(out, "Type", type);
    append_xml_attribute(out, "Target", target);
    // Without TargetMode a target counts as a part inside the package, so an outside address must
    // be marked as external.
    if (external)
        append_xml_attribute(out, "TargetMode", "External");
    out += "/>";
}

// Targets here are relative to the package root, hence "word/document.xml". The core properties
// type lies under another address than the shared base and is written in full.
std::string package_relationships_part()
{
    std::string out(Declaration);
    out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::string base(Relationship);
    append_relationship_element(out, "rId1", base + "officeDocument", "word/document.xml", false);
    append_relationship_element(out, "rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                        "docProps/core.xml", false);
    append_relationship_element(out, "rId3", base + "extended-properties", "docProps/app.xml", false);
    append_relationship_element(out, "rId4", base + "custom-properties", "docProps/custom.xml", false);
    out += "</Relationships>";
    return out;
}

std::string document_relationships_part(const WordDocument& document, const std::vector<PagePart>& page_parts)
{
    std::string out(Declaration);
    out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::string base(Relationship);
    // Targets in this part are relative to the word folder, so "styles.xml" means
    // "word/styles.xml".
    append_relationship_element(out, "rIdStyles", base + "styles", "styles.xml", false);
    append_relationship_element(out, "rIdSettings", base + "settings", "settings.xml", false);
    append_relationship_element(out, "rIdFontTable", base + "fontTable", "fontTable.xml", false);
    append_relationship_element(out, "rIdComments", base + "comments", "comments.xml", false);
    append_relationship_element(out, "rIdNumbering", base + "numbering", "numbering.xml", false);
    append_relationship_element(out, "rIdCommentsExtended", "http://schemas.microsoft.com/office/2011/relationships/commentsExtended",
                        "commentsExtended.xml", false);
    append_relationship_element(out, "rIdFootnotes", base + "footnotes", "footnotes.xml", false);
    // Ids and names come from the same two helpers that serve the rest of the package, with the
    // position counted from 1.
    for (std::size_t i = 0; i < page_parts.size(); ++i)
        append_relationship_element(out, page_part_relationship(page_parts[i], i + 1), base + (page_parts[i].footer ? "footer" : "header"),
                            page_part_name(page_parts[i], i + 1), false);
    // These are written with the ids they bring. Ids must be unique within the part, so they may
    // not equal a fixed one such as "rIdStyles" or a generated one such as "rIdImage3".
    for (const auto& relationship : document.relationships)
        append_relationship_element(out, relationship.id, relationship.type, relationship.target, relationship.external);
    // Picture 3 with the extension "png" gets the id "rIdImage3" and the target
    // "media/image3.png", which must match the entry that pack_docx() adds.
    for (const auto& picture : document.pictures.pictures())
        append_relationship_element(out, "rIdImage" + std::to_string(picture.number), base + "image",
                            "media/image" + std::to_string(picture.number) + "." + std::string(picture.extension), false);
    out += "</Relationships>";
    return out;
}

// The elements follow the order that the schema sets for w:settings, so a new one has to go in at
// its proper place and not simply at the end.
std::string settings_part(bool even_and_odd_headers)
{
    std::string out(Declaration);
    out += R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";
    // Measured in twentieths of a point: 720 are 36 points, or half an inch.
    out += R"(<w:defaultTabStop w:val="720"/>)";
    // Word uses headers and footers for even pages only when this element is present.
    if (even_and_odd_headers)
        out += "<w:evenAndOddHeaders/>";
    out += R"(<w:characterSpacingControl w:val="doNotCompress"/>)";
    // Without a compatibility mode Word treats the file as one from an old version and opens it
    // with limited features.
    out += R"(<w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat>)";
    out += "</w:settings>";
    return out;
}

// Each font of the template with the face a computer without it should use instead.
std::string font_table_part(const ResolvedTemplate& resolved)
{
    std::string out(Declaration);
    out += "<w:fonts";
    append_xml_attribute(out, "xmlns:w", WordNamespace);
    append_xml_attribute(out, "xmlns:r", RelationshipsNamespace);
    out += ">";
    for (const auto& [name, alternate] : resolved.font_table) {
        out += "<w:font";
        append_xml_attribute(out, "w:name", name);
        // A font without an alternate is closed at once as an empty element; otherwise the tag
        // stays open for the w:altName child.
        if (alternate.empty()) {
            out += "/>";
            continue;
        }
        out += "><w:altName";
        append_xml_attribute(out, "w:val", alternate);
        out += "/></w:font>";
    }
    out += "</w:fonts>";
    return out;
}

// The children are appended in the order the schema demands for w:lvl: start, format, legal flag,
// text, alignment, paragraph properties. Moving one can make the numbering invalid.
void append_numbering_level(pugi::xml_node abstract, const NumberingLevel& level)
{
    auto node = abstract.append_child("w:lvl");
    node.append_attribute("w:ilvl") = level.level;
    // The cast selects one of pugixml's integer overloads for the assignment, whatever integer
    // type the start has.
    node.append_child("w:start").append_attribute("w:val") = static_cast<unsigned long long>(level.start);
    set_xml_attribute(node.append_child("w:numFmt"), "w:val", level.format);
    // Legal numbering shows the numbers of all levels in Arabic digits, even where a higher level
    // uses letters or Roman numerals.
    if (level.legal)
        node.append_child("w:isLgl");
    set_xml_attribute(node.append_child("w:lvlText"), "w:val", level.text);
    node.append_child("w:lvlJc").append_attribute("w:val") = "left";
    // The pair is left indent, then hanging. With 720 and 360 the text stands at 720 and the first
    // line, with its number, starts at 360. Without a pair no paragraph properties are written.
    if (level.indent) {
        auto indent = node.append_child("w:pPr").append_child("w:ind");
        indent.append_attribute("w:left") = level.indent->first;
        indent.append_attribute("w:hanging") = level.indent->second;
    }
}

std::string numbering_part(const WordDocument& document)
{
    pugi::xml_document part;
    auto root = word_part_root(part, "w:numbering");
    // Every abstract numbering comes before the first instance.
    for (const auto& definition : document.numberings) {
        auto abstract = root.append_child("w:abstractNum");
        abstract.append_attribute("w:abstractNumId") = definition.id;
        for (const auto& level : definition.levels)
            append_numbering_level(abstract, level);
    }
    // Each definition gets one instance under the same id, so instance 2 points to abstract
    // numbering 2. The ids must therefore differ between definitions. With no definitions the part
    // is a bare root.
    for (const auto& definition : document.numberings) {
        auto num = root.append_child("w:num");
        num.append_attribute("w:numId") = definition.id;
        num.append_child("w:abstractNumId").append_attribute("w:val") = definition.id;
    }
    return xml_part_text(part);
}

// Holds just the two separator entries for the line between text and notes, and no note with text
// of its own.
std::string footnotes_part()
{
    std::string out(Declaration);
    out += R"(<w:footnotes xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";
    out += R"(<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>)";
    out += R"(<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>)";
    out += "</w:footnotes>";
    return out;
}

}

// Counts headers and footers together, as page_part_name() does, so the id and the file name of a
// part carry the same number.
std::string page_part_relationship(const PagePart& part, std::size_t number)
{
    return (part.footer ? "rIdFooter" : "rIdHeader") + std::to_string(number);
}

// Both nodes are appended, so in a part that already has content they would land behind it and the
// declaration would no longer come first.
pugi::xml_node word_part_root(pugi::xml_document& part, const char* name)
{
    auto declaration = part.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    auto root = part.append_child(name);
    root.append_attribute("xmlns:w") = WordNamespace;
    root.append_attribute("xmlns:r") = RelationshipsNamespace;
    return root;
}

namespace {

// The document properties: none but the title, which a reader's window shows.
std::string core_properties_part(std::string_view title)
{
    std::string out(Declaration);
    // The root tag is left open on purpose: an empty title closes it as an empty element, any
    // other continues it with ">" and the title.
    out += R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")";
    if (title.empty())
        return out + "/>";
    out += "><dc:title>";
    // The title is free text and must be escaped: "A & B" is stored as "A &amp; B".
    append_xml_escaped(out, title, false);
    return out + "</dc:title></cp:coreProperties>";
}

}

std::string xml_part_text(const pugi::xml_document& part)
{
    std::string out;
    PartWriter writer(out);
    // The raw format adds no indentation or line breaks. pugixml writes a default declaration only
    // if the tree has none, so the one from word_part_root() is not doubled.
    part.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return out;
}

Result<std::string> pack_docx(const WordDocument& document, const pugi::xml_document& styles,
                              const std::vector<PagePart>& page_parts, const ResolvedTemplate& resolved,
                              bool even_and_odd_headers, std::string_view title)
{
    // The texts live here until the archive is written.
    std::deque<std::string> texts;
    // A deque does not move its elements when it grows at the end, so views handed out earlier
    // stay valid. In a vector, growth would move the strings, and views of short ones would
    // dangle.
    auto keep = [&](std::string text) -> std::string_view { return texts.emplace_back(std::move(text)); };
    std::vector<ZipEntry> entries;
    auto add = [&](std::string name, std::string_view content) { entries.push_back({ std::move(name), content }); };
    // Folder entries have a name ending in a slash, no content and the third field set; the file
    // entries made by add() leave that field at its default.
    for (const char* folder : { "word/", "word/_rels/", "_rels/", "docProps/" })
        entries.push_back({ folder, {}, true });

    // The package format prescribes this name, brackets included; a reader looks here for the type
    // of every other part.
    add("[Content_Types].xml", keep(content_types_part(page_parts)));
    add("_rels/.rels", keep(package_relationships_part()));
    // This part and the other empty ones are still written, because the content types and
    // relationships name them and would otherwise point to nothing.
    add("docProps/app.xml",
        keep(std::string(Declaration)
             + R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"/>)"));
    add("docProps/core.xml", keep(core_properties_part(title)));
    add("docProps/custom.xml",
        keep(std::string(Declaration)
             + R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"/>)"));
    // Must get the same page parts as the content types above and the loop below, in the same
    // order, as the numbers come from the positions.
    add("word/_rels/document.xml.rels", keep(document_relationships_part(document, page_parts)));
    add("word/document.xml", keep(xml_part_text(document.main)));
    add("word/styles.xml", keep(xml_part_text(styles)));
    add("word/settings.xml", keep(settings_part(even_and_odd_headers)));
    add("word/fontTable.xml", keep(font_table_part(resolved)));
    add("word/comments.xml",
        keep(std::string(Declaration) + R"(<w:comments xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>)"));
    add("word/numbering.xml", keep(numbering_part(document)));
    add("word/commentsExtended.xml",
        keep(std::string(Declaration) + R"(<w15:commentsEx xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml"/>)"));
    add("word/footnotes.xml", keep(footnotes_part()));
    // For a first part that is a footer this adds "word/footer1.xml", the name that its override
    // and its relationship already use.
    for (std::size_t i = 0; i < page_parts.size(); ++i)
        add("word/" + page_part_name(page_parts[i], i + 1), keep(xml_part_text(page_parts[i].xml)));
    const auto& pictures = document.pictures.pictures();
    // Without pictures the media folder is left out as well.
    if (!pictures.empty()) {
        entries.push_back({ "word/media/", {}, true });
        // The bytes come straight from the document without going through keep(), as the document
        // outlives this call.
        for (const auto& picture : pictures)
            add("word/media/image" + std::to_string(picture.number) + "." + std::string(picture.extension), picture.bytes);
    }
    // The only step here that reports a failure; its result goes to the caller unchanged.
    return write_zip_archive(entries, "DOCX");
}

}

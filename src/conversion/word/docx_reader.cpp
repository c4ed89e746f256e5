/*
 * Reads a Word package into a tree of its main part and lookup tables for relationships,
 * numberings and styles. read_docx follows the package's relationships to the main part, then that
 * part's own relationships to numbering and styles. The XML goes through parse_part, which refuses
 * a document type declaration and settles the prefixes before names are compared. The tables are
 * filled once there, and the lookup methods then search them and give null for what is missing.
 * Pictures go another way: each call of picture reads the archive again.
 */
#include "conversion/word/docx_reader.h"

#include <charconv>
#include <vector>

#include "conversion/picture_table.h"
#include "conversion/word/docx_writer.h"

namespace kavelu::conversion {

namespace {

constexpr std::string_view Subject = "DOCX";
// These types are compared as tails, since the transitional and the strict vocabulary put
// different addresses before the same last segment.
constexpr std::string_view MainDocumentType = "/officeDocument";
constexpr std::string_view NumberingType = "/numbering";
constexpr std::string_view StylesType = "/styles";
constexpr std::string_view ImageType = "/image";

// The prefixes the reader names elements and attributes by, for the namespaces of
// both the transitional and the strict vocabulary.
struct KnownNamespace {
    std::string_view uri;
    std::string_view prefix;
};
constexpr KnownNamespace KnownNamespaces[] = {
    { "http://schemas.openxmlformats.org/wordprocessingml/2006/main", "w" },
    { "http://purl.oclc.org/ooxml/wordprocessingml/main", "w" },
    { "http://schemas.openxmlformats.org/officeDocument/2006/relationships", "r" },
    { "http://purl.oclc.org/ooxml/officeDocument/relationships", "r" },
};

bool ends_with(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Takes a whole string of decimal digits that fits 64 bits: "12" gives 12, while "", "-1", "12a"
// and an overflowing number give none. Callers then choose a default or skip the entry.
std::optional<std::uint64_t> read_number(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A missing child or attribute ends as "", because pugixml lets null nodes be queried. The view
// points into the tree and must not outlive it.
std::string_view value_of(pugi::xml_node node, const char* child)
{
    return node.child(child).attribute("w:val").as_string();
}

// The next node of a depth-first walk of `root`'s subtree, without recursion.
pugi::xml_node next_in_tree(pugi::xml_node node, pugi::xml_node root)
{
    if (auto child = node.first_child())
        return child;
    // Climbs until an ancestor has a next sibling. Testing for `root` before looking at siblings
    // keeps the walk from leaving the subtree.
    while (node && node != root) {
        if (auto sibling = node.next_sibling())
            return sibling;
        node = node.parent();
    }
    return {};
}

// An empty result means the name stays as it is. With "ns0" mapped to "w", "ns0:p" becomes "w:p",
// while the declaration "xmlns:ns0" is kept because its prefix is "xmlns".
std::string renamed(std::string_view name, const std::map<std::string, std::string_view, std::less<>>& prefixes)
{
    auto colon = name.find(':');
    if (colon == std::string_view::npos)
        return {};
    auto found = prefixes.find(name.substr(0, colon));
    if (found == prefixes.end())
        return {};
    return std::string(found->second) + std::string(name.substr(colon));
}

// A producer may bind the WordprocessingML or relationship namespace to a prefix of
// its own; the names are rewritten to the usual prefixes so that the walk can match
// them by name.
void normalise_prefixes(pugi::xml_node root)
{
    // Filled from the root element's declarations. A part that already uses the usual prefixes
    // leaves it empty and is spared the walk over the whole tree.
    std::map<std::string, std::string_view, std::less<>> prefixes;
    for (auto attribute : root.attributes()) {
        std::string_view name = attribute.name();
        if (!name.starts_with("xmlns:"))
            continue;
        std::string_view uri = attribute.value();
        for (const auto& known : KnownNamespaces)
            if (uri == known.uri && name.substr(6) != known.prefix)
                prefixes.emplace(std::string(name.substr(6)), known.prefix);
    }
    if (prefixes.empty())
        return;
    for (pugi::xml_node node = root; node; node = next_in_tree(node, root)) {
        if (node.type() != pugi::node_element)
            continue;
        if (auto name = renamed(node.name(), prefixes); !name.empty())
            node.set_name(name.c_str());
        for (auto attribute : node.attributes())
            if (auto name = renamed(attribute.name(), prefixes); !name.empty())
                attribute.set_name(name.c_str());
    }
}

// Parses one part in place (`text` must outlive the tree). Whitespace-only text is
// kept where it is an element's only content, as a run's spaces are.
Result<void> parse_part(std::string& text, pugi::xml_document& document, std::string_view part)
{
    auto options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
    auto parsed = document.load_buffer_inplace(text.data(), text.size(), options);
    if (!parsed)
        return fail(docx_xml_failed(std::string(part) + ": " + parsed.description() + " at offset "
                                    + std::to_string(parsed.offset)));
    // pugixml drops a document type declaration silently unless parse_doctype is set, so this
    // check works only together with that option.
    for (auto child : document.children())
        if (child.type() == pugi::node_doctype)
            return fail(docx_xml_failed(std::string(part) + ": a document type declaration is not allowed"));
    normalise_prefixes(document.document_element());
    return {};
}

std::string part_folder(std::string_view part)
{
    auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "word/document.xml" gives "word/_rels/document.xml.rels". For a name without a folder, npos plus
// 1 wraps to 0 and the whole name is kept.
std::string relationships_part(std::string_view part)
{
    return part_folder(part) + "_rels/" + std::string(part.substr(part.rfind('/') + 1)) + ".rels";
}

using Relationships = std::map<std::string, PartRelationship, std::less<>>;

// An empty `source` stands for the package itself. A missing relationships part gives an empty
// map, not an error, so that callers can still try the usual part names.
Result<Relationships> read_relationships(ZipReader& archive, std::string_view source)
{
    Relationships out;
    std::string name = source.empty() ? "_rels/.rels" : relationships_part(source);
    auto text = TRY(archive.read(name));
    if (!text)
        return out;
    pugi::xml_document document;
    TRY(parse_part(*text, document, name));
    for (auto node : document.document_element().children("Relationship")) {
        PartRelationship relationship;
        relationship.type = node.attribute("Type").as_string();
        relationship.external = std::string_view(node.attribute("TargetMode").as_string()) == "External";
        std::string_view target = node.attribute("Target").as_string();
        // An internal target becomes a part name that the archive can be asked for directly; an
        // external one names nothing in the package.
        relationship.target = relationship.external ? std::string(target) : resolve_part_name(source, target);
        // Of two relationships with the same id the first is kept.
        out.emplace(node.attribute("Id").as_string(), std::move(relationship));
    }
    return out;
}

// Goes through the map in the order of its ids, not of the file: "rId10" is found before "rId2"
// when both have the type.
const PartRelationship* first_of_type(const Relationships& relationships, std::string_view type)
{
    for (const auto& [id, relationship] : relationships)
        if (!relationship.external && ends_with(relationship.type, type))
            return &relationship;
    return nullptr;
}

// A part that the relationships name, else the one at the usual place.
Result<std::optional<std::string>> read_named_part(ZipReader& archive, const Relationships& relationships,
                                                   std::string_view type, std::string_view usual, std::string& name)
{
    // The usual place is tried only when no relationship has the type; a named part that is absent
    // gives none without a second try. `name` is set in both cases, for error messages.
    const PartRelationship* named = first_of_type(relationships, type);
    name = named ? named->target : std::string(usual);
    return archive.read(name);
}

}

std::optional<ImportNumbering> read_numbering_property(pugi::xml_node properties)
{
    auto numbering = properties.child("w:numPr");
    if (!numbering)
        return std::nullopt;
    ImportNumbering out;
    out.id = read_number(value_of(numbering, "w:numId")).value_or(0);
    // The cap is applied to the 64-bit value before it is narrowed, so a huge number becomes 8 and
    // cannot wrap round to a small level.
    out.level = unsigned(std::min<std::uint64_t>(read_number(value_of(numbering, "w:ilvl")).value_or(0), 8));
    return out;
}

std::string resolve_part_name(std::string_view source, std::string_view target)
{
    // From "word/document.xml", "../media/a.png" becomes "word/../media/a.png" and ends as
    // "media/a.png"; "/media/a.png" gives the same without the folder.
    std::string path = target.starts_with('/') ? std::string(target.substr(1)) : part_folder(source) + std::string(target);
    // The segments are views into `path`, which must stay unchanged until they are joined.
    std::vector<std::string_view> segments;
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string out;
    for (auto segment : segments) {
        if (!out.empty())
            out += '/';
        out += segment;
    }
    return out;
}

const PartRelationship* DocxDocument::relationship(std::string_view id) const
{
    auto found = m_relationships.find(id);
    return found == m_relationships.end() ? nullptr : &found->second;
}

// With instance 5 using abstract numbering 2, level 0 of 5 is looked up in the levels of 2. The
// pointer is into the document's own map.
const ImportNumberingLevel* DocxDocument::numbering_level(std::uint64_t id, unsigned level) const
{
    auto instance = m_instances.find(id);
    if (instance == m_instances.end())
        return nullptr;
    auto abstract = m_abstracts.find(instance->second);
    if (abstract == m_abstracts.end())
        return nullptr;
    auto found = abstract->second.find(level);
    return found == abstract->second.end() ? nullptr : &found->second;
}

// Only paragraph styles are stored, so the id of a character style gives null.
const ImportStyle* DocxDocument::style(std::string_view id) const
{
    auto found = m_styles.find(id);
    return found == m_styles.end() ? nullptr : &found->second;
}

Result<std::optional<PicturePart>> DocxDocument::picture(std::string_view relationship_id)
{
    const PartRelationship* found = relationship(relationship_id);
    if (!found || found->external || !ends_with(found->type, ImageType))
        return std::optional<PicturePart>();
    auto bytes = TRY(m_archive.read(found->target));
    if (!bytes)
        return std::optional<PicturePart>();
    return std::optional<PicturePart>(PicturePart { found->target, std::move(*bytes) });
}

Result<DocxDocument> read_docx(std::string_view bytes)
{
    DocxDocument document(TRY(ZipReader::open(bytes, Subject)));
    ZipReader& archive = document.m_archive;

    auto package = TRY(read_relationships(archive, ""));
    std::string main_name;
    auto main = TRY(read_named_part(archive, package, MainDocumentType, "word/document.xml", main_name));
    if (!main)
        return fail(docx_xml_failed("the package holds no main document part"));
    // The tree points into its text, which therefore stays where it is.
    document.m_main_text = std::make_unique<std::string>(std::move(*main));
    // `m_body` is a handle into this tree. With tree and text both on the heap, it stays valid
    // when the DocxDocument is moved to the caller.
    document.m_main = std::make_unique<pugi::xml_document>();
    TRY(parse_part(*document.m_main_text, *document.m_main, main_name));
    auto root = document.m_main->document_element();
    document.m_body = root.child("w:body");
    if (std::string_view(root.name()) != "w:document" || !document.m_body)
        return fail(docx_xml_failed(main_name + ": no document body"));
    document.m_relationships = TRY(read_relationships(archive, main_name));

    std::string name;
    if (auto text = TRY(read_named_part(archive, document.m_relationships, NumberingType, "word/numbering.xml", name))) {
        // This tree and its text end with the block, so whatever is kept is copied into strings
        // and numbers.
        pugi::xml_document numbering;
        TRY(parse_part(*text, numbering, name));
        auto top = numbering.document_element();
        for (auto abstract : top.children("w:abstractNum")) {
            auto id = read_number(abstract.attribute("w:abstractNumId").as_string());
            if (!id)
                continue;
            auto& levels = document.m_abstracts[*id];
            for (auto level : abstract.children("w:lvl")) {
                auto index = read_number(level.attribute("w:ilvl").as_string());
                // Levels run from 0 to 8, the same range that read_numbering_property caps to.
                if (!index || *index > 8)
                    continue;
                ImportNumberingLevel read;
                // Without the test, a level that has no w:numFmt would lose its default "decimal"
                // to an empty string.
                if (auto format = level.child("w:numFmt"))
                    read.format = format.attribute("w:val").as_string();
                read.start = read_number(value_of(level, "w:start")).value_or(1);
                levels.emplace(unsigned(*index), std::move(read));
            }
        }
        // Whether the abstract numbering exists is not checked here; numbering_level finds that
        // out.
        for (auto instance : top.children("w:num")) {
            auto id = read_number(instance.attribute("w:numId").as_string());
            auto abstract = read_number(value_of(instance, "w:abstractNumId"));
            if (id && abstract)
                document.m_instances.emplace(*id, *abstract);
        }
    }
    if (auto text = TRY(read_named_part(archive, document.m_relationships, StylesType, "word/styles.xml", name))) {
        pugi::xml_document styles;
        TRY(parse_part(*text, styles, name));
        for (auto style : styles.document_element().children("w:style")) {
            if (std::string_view(style.attribute("w:type").as_string()) != "paragraph")
                continue;
            ImportStyle read;
            read.name = value_of(style, "w:name");
            read.based_on = value_of(style, "w:basedOn");
            read.numbering = read_numbering_property(style.child("w:pPr"));
            document.m_styles.emplace(style.attribute("w:styleId").as_string(), std::move(read));
        }
    }
    return document;
}

}

/*
 * Assembles the finished pieces of an HWPX export into one zip archive. Each XML part is built as
 * a complete string, most from fixed markup plus namespace constants, the header from the registry
 * and the section from the body the caller already wrote. The archive entries then point into
 * those strings, so the strings have to live until the archive call returns. Part names appear
 * both in the entries and in the description, container and RDF parts, and must agree in all of
 * them.
 */
#include "conversion/hwpx_package/package_writer.h"

#include "conversion/hwpx/header_writer.h"
#include "conversion/hwpx/namespaces.h"
#include "conversion/hwpx_package/hwpx_text.h"
#include "conversion/zip_archive.h"
#include "product_version.h"

namespace kavelu::conversion {

namespace {

constexpr std::string_view MimeType = "application/hwp+zip";
// Counted in UTF-8 characters before the line ends are converted, so the part itself can be
// longer.
constexpr std::size_t PreviewCharacters = 1024;
// A regular file, rw-r--r--.
constexpr std::uint32_t EntryMode = 0100644;

std::string version_part()
{
    std::string out(HwpxXmlDeclaration);
    out += R"(<hv:HCFVersion xmlns:hv=")";
    out += hwpx_ns::Version;
    out += R"(" tagetApplication="WORDPROCESSOR" major="5" minor="1" micro="1" buildNumber="0" os="1" xmlVersion="1.5" application="Kavelu" appVersion=")";
    out += BuildProductVersion;
    out += R"("/>)";
    return out;
}

std::string settings_part()
{
    std::string out(HwpxXmlDeclaration);
    out += R"(<ha:HWPApplicationSetting xmlns:ha=")";
    out += hwpx_ns::App;
    out += R"(" xmlns:config=")";
    out += hwpx_ns::Config;
    out += R"("><ha:CaretPosition listIDRef="0" paraIDRef="0" pos="0"/></ha:HWPApplicationSetting>)";
    return out;
}

// States that the package has a header and a section part, gives each its type, and types the
// package itself as a document. The same namespace string serves as the `ns0` prefix and as the
// front of each type's name, so both sides stay in step.
std::string container_rdf_part()
{
    const std::string pkg(hwpx_ns::PackageMetadata);
    auto has_part = [&](std::string_view part) {
        return R"(<rdf:Description rdf:about=""><ns0:hasPart xmlns:ns0=")" + pkg + R"(" rdf:resource=")" + std::string(part)
            + R"("/></rdf:Description>)";
    };
    auto typed = [&](std::string_view about, std::string_view type) {
        return R"(<rdf:Description rdf:about=")" + std::string(about) + R"("><rdf:type rdf:resource=")" + pkg
            + std::string(type) + R"("/></rdf:Description>)";
    };
    std::string out(HwpxXmlDeclaration);
    out += R"(<rdf:RDF xmlns:rdf=")";
    out += hwpx_ns::Rdf;
    out += R"(">)";
    out += has_part("Contents/header.xml");
    out += typed("Contents/header.xml", "HeaderFile");
    out += has_part("Contents/section0.xml");
    out += typed("Contents/section0.xml", "SectionFile");
    out += typed("", "Document");
    out += "</rdf:RDF>";
    return out;
}

std::string container_part()
{
    std::string out(HwpxXmlDeclaration);
    out += R"(<ocf:container xmlns:ocf=")";
    out += hwpx_ns::Container;
    out += R"(" xmlns:hpf=")";
    out += hwpx_ns::Package;
    out += R"("><ocf:rootfiles><ocf:rootfile full-path="Contents/content.hpf" media-type="application/hwpml-package+xml"/><ocf:rootfile full-path="Preview/PrvText.txt" media-type="text/plain"/><ocf:rootfile full-path="META-INF/container.rdf" media-type="application/rdf+xml"/></ocf:rootfiles></ocf:container>)";
    return out;
}

// The root element is left empty; the list of parts is in `Contents/content.hpf`.
std::string manifest_part()
{
    std::string out(HwpxXmlDeclaration);
    out += R"(<odf:manifest xmlns:odf=")";
    out += hwpx_ns::Manifest;
    out += R"("/>)";
    return out;
}

// The body goes in as it is, so it must already be well-formed XML. The declarations on the root
// are what give meaning to the prefixes used inside it, such as `hp:`.
std::string section_part(std::string_view body)
{
    std::string out;
    // The 1200 is headroom for the root tag and its namespace declarations; a wrong guess costs a
    // reallocation, not correctness.
    out.reserve(HwpxXmlDeclaration.size() + 1200 + body.size());
    out += HwpxXmlDeclaration;
    out += "<hs:sec ";
    hwpx_ns::append_declarations(out);
    out += '>';
    out += body;
    out += "</hs:sec>";
    return out;
}

// The language of the tag: what stands before its first "-" or "_".
std::string_view primary_language(std::string_view tag)
{
    // Without a separator the search gives npos and the whole tag is kept. "en-US" gives "en",
    // while an empty tag or one that starts with "-" falls back to "ko".
    std::string_view language = tag.substr(0, tag.find_first_of("-_"));
    return language.empty() ? std::string_view("ko") : language;
}

}

// Cuts first and converts afterwards, so the carriage returns added here do not count towards the
// limit: 1,024 line feeds come out as 2,048 characters.
std::string hwpx_preview_text(std::string_view text)
{
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < PreviewCharacters; ++characters) {
        // Takes one byte and then the continuation bytes (10xxxxxx) behind it, so the cut cannot
        // fall inside a multi-byte character.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    std::string_view cut = text.substr(0, end);
    std::string out;
    out.reserve(cut.size() + 64);
    for (std::size_t i = 0; i < cut.size(); ++i) {
        // Drops the carriage return of an existing CR LF because the line feed brings its own;
        // otherwise "a\r\nb" would get two. A lone one is kept, also when the cut has parted it
        // from its line feed.
        if (cut[i] == '\r' && i + 1 < cut.size() && cut[i + 1] == '\n')
            continue;
        if (cut[i] == '\n')
            out += '\r';
        out += cut[i];
    }
    return out;
}

std::string hwpx_content_description(const HwpxPackageInput& input)
{
    std::string out(HwpxXmlDeclaration);
    out += "<opf:package ";
    hwpx_ns::append_declarations(out);
    out += R"( version="" unique-identifier="" id=""><opf:metadata><opf:title>)";
    out += hwpx_attribute_text(input.title);
    out += "</opf:title><opf:language>";
    out += hwpx_attribute_text(primary_language(input.language_tag));
    out += "</opf:language>";
    // These entries carry the same fixed content in every export; just the title and language come
    // from the input.
    for (const char* name : { "creator", "subject", "description", "lastsaveby", "keyword" }) {
        out += R"(<opf:meta name=")";
        out += name;
        out += R"(" content="text"/>)";
    }
    out += R"(</opf:metadata><opf:manifest><opf:item id="header" href="Contents/header.xml" media-type="application/xml"/><opf:item id="section0" href="Contents/section0.xml" media-type="application/xml"/><opf:item id="settings" href="settings.xml" media-type="application/xml"/>)";
    for (const auto& item : input.binary_items) {
        out += R"(<opf:item id=")";
        // The id is the file name up to its first dot, "image1" for "image1.png", and the whole
        // name if it has none. Pictures in the section refer to this id, so names that differ only
        // in extension would clash.
        out += hwpx_attribute_text(std::string_view(item.file_name).substr(0, item.file_name.find('.')));
        out += R"(" href="BinData/)";
        out += hwpx_attribute_text(item.file_name);
        out += R"(" media-type=")";
        out += item.media_type;
        out += R"(" isEmbeded="1"/>)";
    }
    out += R"(</opf:manifest><opf:spine><opf:itemref idref="header" linear="yes"/><opf:itemref idref="section0" linear="yes"/></opf:spine></opf:package>)";
    return out;
}

Result<std::string> write_hwpx_package(const HwpxPackageInput& input)
{
    // The entries borrow these texts until the archive is written.
    const std::string version = version_part();
    // The section body refers to properties by their ids in the registry, so the registry must be
    // complete before this call.
    const std::string header = write_hwpx_header(input.registry);
    const std::string section = section_part(input.section_body);
    const std::string preview = hwpx_preview_text(input.preview_text);
    const std::string settings = settings_part();
    const std::string rdf = container_rdf_part();
    const std::string description = hwpx_content_description(input);
    const std::string container = container_part();
    const std::string manifest = manifest_part();

    std::vector<ZipEntry> entries;
    // Room for the ten fixed parts added below plus one entry per picture.
    entries.reserve(10 + input.binary_items.size());
    // Takes the name by value because some are built on the spot, but the content as a view, so a
    // temporary string must not be passed for it.
    auto add = [&](std::string name, std::string_view content, bool stored = false) {
        ZipEntry entry;
        entry.name = std::move(name);
        entry.content = content;
        entry.stored = stored;
        entry.unix_mode = EntryMode;
        entries.push_back(std::move(entry));
    };
    // Stored uncompressed at the front, the media type can be read from the first bytes of the
    // file without unpacking anything.
    add("mimetype", MimeType, true);
    add("version.xml", version);
    add("Contents/header.xml", header);
    add("Contents/section0.xml", section);
    add("Preview/PrvText.txt", preview);
    add("settings.xml", settings);
    add("META-INF/container.rdf", rdf);
    add("Contents/content.hpf", description);
    add("META-INF/container.xml", container);
    add("META-INF/manifest.xml", manifest);
    // The path must match the href written in the description. The picture bytes are not copied
    // here; the entry views the caller's data.
    for (const auto& item : input.binary_items)
        add("BinData/" + item.file_name, item.data);
    return write_zip_archive(entries, "HWPX");
}

}

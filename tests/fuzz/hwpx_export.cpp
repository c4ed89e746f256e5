// The HWPX export over any bytes. An even first byte: the rest is Markdown, exported
// with one of three templates and languages; the export succeeds or fails with a
// limit, every XML part is well-formed, and every paragraph and object id of the
// section is used once. An odd first byte: the rest is a picture the document shows
// twice; the export embeds it once, writes its alternative text, or fails with the
// pixel limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "conversion/hwpx/section_writer.h"
#include "conversion/model/parse_model.h"
#include "conversion/template/builtin_templates.h"

#include "fuzz_checks.h"

using namespace kavelu;
using namespace kavelu::fuzzing;
using namespace kavelu::conversion;

namespace {

// Holds a package's entries as name and bytes in stored order. The order matters, because
// read_package judges the first entry by its position.
struct Package {
    std::vector<std::pair<std::string, std::string>> entries;
};

Package read_package(const std::string& bytes)
{
    Package package { package_entries(bytes) };
    // The name and the content are compared whole, so a trailing newline after the media type
    // would already be a fault.
    if (package.entries.empty() || package.entries[0].first != "mimetype" || package.entries[0].second != "application/hwp+zip")
        fault("the package does not begin with its mimetype");
    return package;
}

// Puts the ids of several element kinds into one set, so a paragraph and a footnote sharing a
// value is a fault just as two equal paragraph ids are. Values are compared as text: "7" and "07"
// count as different.
void check_ids(const pugi::xml_document& section)
{
    std::set<std::string> seen;
    auto add = [&](pugi::xml_attribute id) {
        if (!id || !seen.insert(id.value()).second)
            fault("a section id is missing or used twice");
    };
    // pugixml does not resolve namespaces, so these paths match the literal prefix "hp:". A
    // section written with another prefix would select nothing and pass unchecked.
    for (auto node : section.select_nodes("//hp:p | //hp:tbl | //hp:pic | //hp:header | //hp:footer"))
        add(node.node().attribute("id"));
    for (auto node : section.select_nodes("//hp:footNote"))
        add(node.node().attribute("instId"));
    // A field start carries two ids, and both go into the same set, so they must also differ from
    // each other.
    for (auto node : section.select_nodes("//hp:fieldBegin")) {
        add(node.node().attribute("id"));
        add(node.node().attribute("fieldid"));
    }
}

void check_package(const std::string& bytes)
{
    auto package = read_package(bytes);
    for (const auto& [name, content] : package.entries) {
        // The .hpf and .rdf parts are XML under other extensions. Pictures and the mimetype entry
        // are skipped, as they would not parse.
        if (!name.ends_with(".xml") && !name.ends_with(".hpf") && !name.ends_with(".rdf"))
            continue;
        pugi::xml_document document;
        if (!document.load_buffer(content.data(), content.size()))
            fault("a part is not well-formed XML");
        if (name == "Contents/section0.xml")
            check_ids(document);
    }
}

void export_markdown(std::string_view text, std::uint8_t choice)
{
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(text, warnings);
    if (!model)
        return;
    const char* ids[] = { nullptr, "korea-official", "din-5008" };
    const char* langs[] = { "en", "ko-KR", "de" };
    // The lowest bit has already chosen this path, so it is shifted out. A first byte of 4 gives 4
    // >> 1 = 2, and 2 % 3 = 2 picks "din-5008" with "de"; a first byte of 0 picks no template with
    // "en".
    unsigned pick = (choice >> 1) % 3;
    const Template* chosen = ids[pick] ? find_export_template(ids[pick]) : nullptr;
    auto resolved = resolve_export_template(langs[pick], chosen, "2024-03-11");
    auto bytes = write_hwpx(*model, {}, resolved, langs[pick], "Notes");
    if (!bytes) {
        if (!has_key(bytes.error(), "backend.limit"))
            fault("the export failed with an error other than a limit");
        return;
    }
    check_package(*bytes);
}

void export_picture(std::string_view bytes)
{
    std::vector<LocalizedMessage> warnings;
    // Both images name the same address, "p", which is also the key in the image table below, so a
    // second embedded copy would show up in the count.
    auto model = parse_conversion_model("![alt](p) and ![alt](p)\n", warnings);
    if (!model)
        fault("the picture document does not parse");
    ExportImages images { { "p", std::string(bytes) } };
    auto written = write_hwpx(*model, images, resolve_export_template("en", nullptr, std::nullopt), "en", "Notes");
    if (!written) {
        // Bytes that are no readable picture must not end here: they are expected to export with
        // the alternative text instead.
        if (!has_key(written.error(), "backend.limit"))
            fault("a picture failed the export with an error other than the pixel limit");
        return;
    }
    auto package = read_package(*written);
    std::size_t embedded = 0;
    for (const auto& [name, content] : package.entries)
        if (name.starts_with("BinData/"))
            ++embedded;
    const std::string* section = nullptr;
    for (const auto& [name, content] : package.entries)
        if (name == "Contents/section0.xml")
            section = &content;
    if (!section)
        fault("the package has no section");
    // The space after the name keeps longer element names that begin with "hp:pic" from matching.
    bool shown = section->find("<hp:pic ") != std::string::npos;
    bool as_text = section->find("[alt]") != std::string::npos;
    // Exactly one outcome may hold. An embedded picture gives embedded 1, shown true, as_text
    // false; a refused one gives 0, false, true. Both images must agree, since one shown and one
    // written as text sets both flags.
    if (embedded > 1 || shown != (embedded == 1) || shown == as_text)
        fault("a picture was neither embedded once nor written as its text");
    check_package(*written);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no choice byte to read, and size - 1 would wrap around.
    if (size == 0 || size > 64 * 1024)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        export_picture(rest);
    else
        export_markdown(rest, data[0]);
    return 0;
}

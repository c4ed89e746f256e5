// The Word export over any bytes. An even first byte: the rest is Markdown, exported
// with one of three templates; the export succeeds or fails with a limit, and every
// XML part it writes is well-formed. An odd first byte: the rest is a picture for the
// package's picture table; it is stored (with a readable PNG header when it was
// transcoded) or refused with "backend.failed" or the pixel limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "conversion/model/parse_model.h"
#include "conversion/picture_table.h"
#include "conversion/template/builtin_templates.h"
#include "conversion/word/docx_writer.h"

#include "fuzz_checks.h"

using namespace kavelu;
using namespace kavelu::fuzzing;
using namespace kavelu::conversion;

namespace {

void check_parts(const std::string& bytes)
{
    for (const auto& [name, content] : package_entries(bytes)) {
        if (!name.ends_with(".xml") && !name.ends_with(".rels"))
            continue;
        pugi::xml_document document;
        if (!document.load_buffer(content.data(), content.size()))
            fault("a part is not well-formed XML");
    }
}

void export_markdown(std::string_view text, std::uint8_t choice)
{
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(text, warnings);
    if (!model)
        return;
    prepare_word_footnotes(*model, "Notes");
    const char* ids[] = { nullptr, "arabic-letter", "china-gbt9704" };
    const char* langs[] = { "en", "ar-SA", "zh-CN" };
    unsigned pick = (choice >> 1) % 3;
    const Template* chosen = ids[pick] ? find_export_template(ids[pick]) : nullptr;
    auto resolved = resolve_export_template(langs[pick], chosen, "2024-03-11");
    auto bytes = write_docx(*model, {}, resolved);
    if (!bytes) {
        if (!has_key(bytes.error(), "backend.limit"))
            fault("the export failed with an error other than a limit");
        return;
    }
    check_parts(*bytes);
}

void store_picture(std::string_view bytes)
{
    PictureTable table;
    auto stored = table.add("p", bytes, "DOCX");
    if (!stored) {
        if (!has_key(stored.error(), "backend.failed") && !has_key(stored.error(), "backend.limit"))
            fault("a picture was refused with an unexpected error");
        return;
    }
    const PackagePicture& picture = **stored;
    if (picture.width == 0 || picture.height == 0 || std::uint64_t(picture.width) * picture.height > PicturePixelLimit)
        fault("a picture outside the limits was stored");
    auto header = read_picture_header(picture.bytes);
    if (!header || header->width != picture.width || header->height != picture.height)
        fault("the stored picture's header does not give its size");
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 64 * 1024)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        store_picture(rest);
    else
        export_markdown(rest, data[0]);
    return 0;
}

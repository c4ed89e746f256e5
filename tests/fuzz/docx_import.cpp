// Takes any bytes in as a Word document. An even first byte: the rest is the whole
// package. An odd first byte: the rest is the body of a main part inside a sound
// package, so the walk over paragraphs, runs and tables meets hostile XML. Either
// way the import ends with blocks or one localized error of its kinds, and the
// blocks are always written as Markdown.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion/model/to_markdown.h"
#include "conversion/word/docx_import.h"
#include "conversion/zip_archive.h"

#include "fuzz_checks.h"

using namespace kavelu;
using namespace kavelu::fuzzing;
using namespace kavelu::conversion;

namespace {

std::string package_around(std::string_view body)
{
    static const std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
    static const std::string main_rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdImage" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/p.png"/><Relationship Id="rIdLink" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com" TargetMode="External"/><Relationship Id="rIdNumbering" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/></Relationships>)";
    static const std::string numbering = R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl><w:lvl w:ilvl="1"><w:start w:val="4"/><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num></w:numbering>)";
    static const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 26);
    std::string document = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
    document += body;
    document += "</w:body></w:document>";
    std::vector<ZipEntry> entries { { "_rels/.rels", rels }, { "word/document.xml", document },
                                    { "word/_rels/document.xml.rels", main_rels }, { "word/numbering.xml", numbering },
                                    { "word/media/p.png", png } };
    auto bytes = write_zip_archive(entries, "DOCX");
    if (!bytes)
        fault("the sound package could not be written");
    return *bytes;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 256 * 1024)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes = data[0] % 2 ? package_around(rest) : std::string(rest);
    std::vector<LocalizedMessage> warnings;
    auto model = import_docx(bytes, warnings);
    if (!model) {
        const LocalizedMessage* message = model.error().message();
        if (!message || (message->key() != "backend.limit" && message->key() != "backend.failed"))
            fault("an import failed with something other than a limit or an unreadable package");
        return 0;
    }
    if (!model_to_markdown(*model))
        fault("an imported model cannot be written as Markdown");
    return 0;
}

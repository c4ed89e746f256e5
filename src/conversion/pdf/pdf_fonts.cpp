#include "conversion/pdf/pdf_fonts.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <hb.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "conversion/pdf/cff_charset.h"
#include "conversion/pdf/pdf_content.h"
#include "conversion/pdf/font_text.h"
#include "conversion/pdf/to_unicode.h"

namespace kavelu::conversion {

namespace {

std::string stream_bytes(QPDFObjectHandle stream)
{
    auto buffer = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Every font the pages and the forms they draw name, each once.
std::map<QPDFObjGen, QPDFObjectHandle> used_fonts(QPDF& pdf)
{
    std::map<QPDFObjGen, QPDFObjectHandle> fonts;
    auto take = [&fonts](QPDFObjectHandle resources) {
        if (!resources.isDictionary())
            return;
        auto group = resources.getKey("/Font");
        if (!group.isDictionary())
            return;
        for (const auto& name : group.getKeys()) {
            auto font = group.getKey(name);
            if (font.isIndirect() && font.isDictionary())
                fonts.emplace(font.getObjGen(), font);
        }
    };
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        take(page.getAttribute("/Resources", false));
        page.forEachFormXObject(true, [&take](QPDFObjectHandle& form, QPDFObjectHandle&, const std::string&) {
            take(form.getDict().getKey("/Resources"));
        });
    }
    return fonts;
}

// A face the system has, found by the PostScript name a font's descriptor gives it
// (after its subset tag).
struct SystemFace {
    std::string file;
    unsigned index = 0;
};

std::optional<SystemFace> find_system_face(std::string name)
{
    if (auto plus = name.find('+'); plus != std::string::npos && plus == 6)
        name = name.substr(plus + 1);
    if (name.empty())
        return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* found = FcFontList(nullptr, pattern, wanted);
    std::optional<SystemFace> face;
    if (found && found->nfont > 0) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(found->fonts[0], FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(found->fonts[0], FC_INDEX, 0, &index);
            face = SystemFace { reinterpret_cast<const char*>(file), unsigned(std::max(index, 0)) };
        }
    }
    if (found)
        FcFontSetDestroy(found);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return face;
}

// A system face read once per process: the glyph texts of each face are kept, keyed
// by its file, face, size and modification time, for the exports that follow.
struct KnownFace {
    std::shared_ptr<const FontGlyphTexts> texts;
    bool cff = false;
    // Glyph programs a PDF can embed: outlines (CFF or TrueType) of a face that is not
    // variable.
    bool embeddable = false;
};

std::optional<KnownFace> known_face(const SystemFace& face)
{
    struct stat status;
    if (::stat(face.file.c_str(), &status) != 0)
        return std::nullopt;
    std::string key = face.file + '\n' + std::to_string(face.index) + '\n' + std::to_string(status.st_size) + '\n'
        + std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec);
    static std::mutex lock;
    static std::map<std::string, KnownFace> known;
    {
        std::lock_guard held(lock);
        if (auto found = known.find(key); found != known.end())
            return found->second;
    }
    hb_blob_t* blob = hb_blob_create_from_file(face.file.c_str());
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    std::optional<KnownFace> made;
    if (auto texts = read_font_glyph_texts(std::string_view(data ? data : "", length), face.index)) {
        hb_face_t* opened = hb_face_create(blob, face.index);
        auto has = [opened](const char* name) {
            hb_blob_t* table = hb_face_reference_table(opened, hb_tag_from_string(name, 4));
            bool present = hb_blob_get_length(table) > 0;
            hb_blob_destroy(table);
            return present;
        };
        bool cff = has("CFF ");
        made = KnownFace { std::make_shared<const FontGlyphTexts>(std::move(*texts)), cff, !has("fvar") && (cff || has("glyf")) };
        hb_face_destroy(opened);
    }
    hb_blob_destroy(blob);
    if (made) {
        std::lock_guard held(lock);
        // A handful of faces serve every export; a long run never grows past this.
        if (known.size() >= 8)
            known.clear();
        known.emplace(key, *made);
    }
    return made;
}

void mend_map(QPDF& pdf, QPDFObjectHandle font, const FontGlyphTexts& texts,
              const std::function<std::optional<std::uint32_t>(std::uint32_t)>& glyph_of)
{
    auto stream = font.getKey("/ToUnicode");
    ToUnicodeMap map;
    if (stream.isStream())
        map = read_to_unicode(stream_bytes(stream));
    bool changed = false;
    for (auto& [code, text] : map.texts) {
        auto glyph = glyph_of(code);
        if (!glyph)
            continue;
        auto mended = texts.repaired(*glyph, text);
        if (mended != text) {
            text = std::move(mended);
            changed = true;
        }
    }
    if (!changed)
        return;
    if (stream.isStream())
        stream.replaceStreamData(write_to_unicode(map), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    else
        font.replaceKey("/ToUnicode", pdf.newStream(write_to_unicode(map)));
}

// A Type 3 font's codes and the glyphs of its face they draw: Skia names each glyph
// procedure "g" and the glyph's number in hexadecimal.
std::map<std::uint32_t, std::uint32_t> type3_glyphs(QPDFObjectHandle font)
{
    std::map<std::uint32_t, std::uint32_t> glyphs;
    auto encoding = font.getKey("/Encoding");
    if (!encoding.isDictionary())
        return glyphs;
    auto differences = encoding.getKey("/Differences");
    if (!differences.isArray())
        return glyphs;
    long long code = 0;
    for (int i = 0; i < differences.getArrayNItems(); ++i) {
        auto item = differences.getArrayItem(i);
        if (item.isInteger()) {
            code = item.getIntValue();
            continue;
        }
        if (!item.isName())
            continue;
        std::string name = item.getName();
        if (name.size() > 2 && name[1] == 'g' && code >= 0 && code < 256) {
            char* end = nullptr;
            unsigned long glyph = std::strtoul(name.c_str() + 2, &end, 16);
            if (end && *end == '\0' && glyph < 65536)
                glyphs[std::uint32_t(code)] = std::uint32_t(glyph);
        }
        ++code;
    }
    return glyphs;
}

struct Type3Face {
    SystemFace face;
    bool cff = false;
    std::vector<QPDFObjectHandle> fonts;
};

struct Subset {
    std::string bytes;
    // The old glyph's CID (the CFF's charset, else its new glyph number).
    std::map<std::uint32_t, std::uint32_t> cids;
};

// What HarfBuzz is asked to keep of a face for a PDF: the glyphs, and no layout (the
// PDF holds the glyphs as set, so no substitution is wanted). Keeping the glyphs'
// numbers leaves the others empty, so codes that are glyph numbers stay right.
hb_subset_input_t* pdf_subset_input(const std::set<std::uint32_t>& glyphs, bool keep_numbers)
{
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input)
        return nullptr;
    hb_set_t* kept = hb_subset_input_glyph_set(input);
    for (auto glyph : glyphs)
        hb_set_add(kept, glyph);
    hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* table : { "GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "DSIG", "vhea", "vmtx", "VORG", "kern" })
        hb_set_add(dropped, hb_tag_from_string(table, 4));
    if (keep_numbers)
        hb_subset_input_set_flags(input, hb_subset_input_get_flags(input) | HB_SUBSET_FLAGS_RETAIN_GIDS);
    return input;
}

// The face cut down to the glyphs, through HarfBuzz; none when it cannot be cut.
std::optional<Subset> subset_face(const Type3Face& face, const std::set<std::uint32_t>& glyphs)
{
    hb_blob_t* blob = hb_blob_create_from_file(face.face.file.c_str());
    hb_face_t* source = hb_face_create(blob, face.face.index);
    hb_blob_destroy(blob);
    hb_subset_input_t* input = pdf_subset_input(glyphs, false);
    std::optional<Subset> subset;
    if (input) {
        if (hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(source, input)) {
            const hb_map_t* renumbered = hb_subset_plan_old_to_new_glyph_mapping(plan);
            if (hb_face_t* result = hb_subset_plan_execute_or_fail(plan)) {
                hb_blob_t* out = hb_face_reference_blob(result);
                unsigned length = 0;
                const char* data = hb_blob_get_data(out, &length);
                Subset made { std::string(data, length), {} };
                // A reader may take a CID for the glyph's number or look it up in the
                // program's charset: with each CID the glyph's number, both read alike.
                bool complete = true;
                if (face.cff) {
                    auto charset = read_cff_charset(made.bytes);
                    complete = charset && (!charset->cid_keyed || give_identity_charset(made.bytes));
                }
                for (auto glyph : glyphs) {
                    hb_codepoint_t renewed = hb_map_get(renumbered, glyph);
                    if (renewed == HB_MAP_VALUE_INVALID) {
                        complete = false;
                        break;
                    }
                    made.cids[glyph] = renewed;
                }
                if (complete)
                    subset = std::move(made);
                hb_blob_destroy(out);
                hb_face_destroy(result);
            }
            hb_subset_plan_destroy(plan);
        }
        hb_subset_input_destroy(input);
    }
    hb_face_destroy(source);
    return subset;
}

std::string byte_cmap(const std::map<std::uint32_t, std::uint32_t>& codes, const std::string& name)
{
    std::string out = "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n/CMapName /"
        + name + " def\n/CMapType 1 def\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries(codes.begin(), codes.end());
    for (std::size_t start = 0; start < entries.size(); start += 100) {
        std::size_t end = std::min(entries.size(), start + 100);
        out += std::to_string(end - start) + " begincidchar\n";
        for (std::size_t i = start; i < end; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "<%02X> %u\n", unsigned(entries[i].first), unsigned(entries[i].second));
            out += line;
        }
        out += "endcidchar\n";
    }
    return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

QPDFObjectHandle system_info()
{
    auto info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Registry", QPDFObjectHandle::newString("Adobe"));
    info.replaceKey("/Ordering", QPDFObjectHandle::newString("Identity"));
    info.replaceKey("/Supplement", QPDFObjectHandle::newInteger(0));
    return info;
}

double number_or(QPDFObjectHandle value, double otherwise)
{
    return value.isNumber() ? value.getNumericValue() : otherwise;
}

// The descriptor every font of the face shares: the Type 3 font's own entries, its box
// turned the right way up, and the subset program.
QPDFObjectHandle face_descriptor(QPDF& pdf, QPDFObjectHandle model, QPDFObjectHandle program, bool cff)
{
    auto descriptor = QPDFObjectHandle::newDictionary();
    auto given = model.getKey("/FontDescriptor");
    if (given.isDictionary())
        for (const auto& key : given.getKeys())
            if (key != "/FontFile" && key != "/FontFile2" && key != "/FontFile3" && key != "/CharSet")
                descriptor.replaceKey(key, given.getKey(key));
    descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
    double box[4] { 0, -200, 1000, 900 };
    auto bbox = model.getKey("/FontBBox");
    if (bbox.isArray() && bbox.getArrayNItems() == 4)
        for (int i = 0; i < 4; ++i)
            box[i] = number_or(bbox.getArrayItem(i), box[i]);
    // The Type 3 glyphs are drawn with the y axis downwards.
    double bottom = std::min(-box[1], -box[3]), top = std::max(-box[1], -box[3]);
    auto rectangle = QPDFObjectHandle::newArray();
    for (double value : { std::min(box[0], box[2]), bottom, std::max(box[0], box[2]), top })
        rectangle.appendItem(QPDFObjectHandle::newReal(value, 0));
    descriptor.replaceKey("/FontBBox", rectangle);
    if (!descriptor.hasKey("/Flags"))
        descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(4));
    if (!descriptor.hasKey("/ItalicAngle"))
        descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(0));
    descriptor.replaceKey("/Ascent", QPDFObjectHandle::newReal(top, 0));
    descriptor.replaceKey("/Descent", QPDFObjectHandle::newReal(bottom, 0));
    if (!descriptor.hasKey("/CapHeight"))
        descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newReal(top, 0));
    if (!descriptor.hasKey("/StemV"))
        descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
    descriptor.replaceKey(cff ? "/FontFile3" : "/FontFile2", program);
    return pdf.makeIndirectObject(descriptor);
}

// One Type 3 font made a Type 0 font of the subset face, in place: its codes stay and
// draw the same glyphs, its widths and its mended text map stay with them.
void replace_type3(QPDF& pdf, QPDFObjectHandle font, const Subset& subset, QPDFObjectHandle descriptor, bool cff,
                   std::size_t number)
{
    auto glyphs = type3_glyphs(font);
    std::map<std::uint32_t, std::uint32_t> cids;
    for (auto [code, glyph] : glyphs)
        if (auto cid = subset.cids.find(glyph); cid != subset.cids.end())
            cids[code] = cid->second;
    auto widths = font.getKey("/Widths");
    long long first = font.getKey("/FirstChar").isInteger() ? font.getKey("/FirstChar").getIntValue() : 0;
    auto w = QPDFObjectHandle::newArray();
    for (auto [code, cid] : cids) {
        long long at = static_cast<long long>(code) - first;
        double width = widths.isArray() && at >= 0 && at < widths.getArrayNItems() ? number_or(widths.getArrayItem(int(at)), 0) : 0;
        w.appendItem(QPDFObjectHandle::newInteger(cid));
        auto one = QPDFObjectHandle::newArray();
        one.appendItem(QPDFObjectHandle::newReal(width, 3));
        w.appendItem(one);
    }
    std::string base = "/Kavelu";
    if (auto name = descriptor.getKey("/FontName"); name.isName())
        base = name.getName();
    auto cid_font = QPDFObjectHandle::newDictionary();
    cid_font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    cid_font.replaceKey("/Subtype", QPDFObjectHandle::newName(cff ? "/CIDFontType0" : "/CIDFontType2"));
    cid_font.replaceKey("/BaseFont", QPDFObjectHandle::newName(base));
    cid_font.replaceKey("/CIDSystemInfo", system_info());
    cid_font.replaceKey("/FontDescriptor", descriptor);
    cid_font.replaceKey("/W", w);
    cid_font.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
    if (!cff)
        cid_font.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));
    auto descendants = QPDFObjectHandle::newArray();
    descendants.appendItem(pdf.makeIndirectObject(cid_font));

    std::string cmap_name = "Kavelu-Codes-" + std::to_string(number);
    auto encoding = pdf.newStream(byte_cmap(cids, cmap_name));
    encoding.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/CMap"));
    encoding.getDict().replaceKey("/CMapName", QPDFObjectHandle::newName("/" + cmap_name));
    encoding.getDict().replaceKey("/CIDSystemInfo", system_info());

    auto to_unicode = font.getKey("/ToUnicode");
    for (const auto& key : font.getKeys())
        font.removeKey(key);
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type0"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName(base));
    font.replaceKey("/Encoding", encoding);
    font.replaceKey("/DescendantFonts", descendants);
    if (to_unicode.isStream())
        font.replaceKey("/ToUnicode", to_unicode);
}

// An embedded TrueType program of Type 0 fonts and the glyphs they draw. It is cut
// only when every font that embeds it selects its glyphs by their numbers (an
// Identity encoding and CIDToGIDMap), so that the pages' codes stay right unchanged.
struct EmbeddedProgram {
    QPDFObjectHandle stream;
    std::set<std::uint32_t> glyphs { 0 };
    bool cuttable = true;
};

// The TrueType program a Type 0 font embeds, and whether its codes are its glyphs'
// numbers; none for another font.
std::optional<std::pair<QPDFObjectHandle, bool>> truetype_program(QPDFObjectHandle font)
{
    if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font") || !font.getKey("/Subtype").isNameAndEquals("/Type0"))
        return std::nullopt;
    auto descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() != 1)
        return std::nullopt;
    auto cid_font = descendants.getArrayItem(0);
    auto descriptor = cid_font.isDictionary() ? cid_font.getKey("/FontDescriptor") : QPDFObjectHandle::newNull();
    auto program = descriptor.isDictionary() ? descriptor.getKey("/FontFile2") : QPDFObjectHandle::newNull();
    if (!program.isStream() || !program.isIndirect())
        return std::nullopt;
    auto encoding = font.getKey("/Encoding");
    auto map = cid_font.getKey("/CIDToGIDMap");
    bool by_number = cid_font.getKey("/Subtype").isNameAndEquals("/CIDFontType2")
        && (encoding.isNameAndEquals("/Identity-H") || encoding.isNameAndEquals("/Identity-V"))
        && (map.isNull() || map.isNameAndEquals("/Identity"));
    return std::pair { program, by_number };
}

// The glyphs a Type 0 font's text map names: its maker lists those it drew with the
// font, wherever it drew them.
void listed_glyphs(QPDFObjectHandle font, std::set<std::uint32_t>& glyphs)
{
    auto text_map = font.getKey("/ToUnicode");
    if (text_map.isStream())
        for (const auto& [code, text] : read_to_unicode(stream_bytes(text_map)).texts)
            if (code < 65536)
                glyphs.insert(code);
}

// A TrueType program cut down to the glyphs, each keeping its number; none when
// HarfBuzz cannot cut it.
std::optional<std::string> cut_program(const std::string& program, const std::set<std::uint32_t>& glyphs)
{
    hb_blob_t* blob = hb_blob_create(program.data(), unsigned(program.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* source = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    std::optional<std::string> cut;
    if (hb_subset_input_t* input = pdf_subset_input(glyphs, true)) {
        if (hb_face_t* result = hb_subset_or_fail(source, input)) {
            hb_blob_t* out = hb_face_reference_blob(result);
            unsigned length = 0;
            const char* data = hb_blob_get_data(out, &length);
            if (data && length > 0)
                cut = std::string(data, length);
            hb_blob_destroy(out);
            hb_face_destroy(result);
        }
        hb_subset_input_destroy(input);
    }
    hb_face_destroy(source);
    return cut;
}

// Every TrueType program the printer embedded whole, cut down to the glyphs its fonts
// draw: the codes the pages, their forms and their annotations show in them, and what
// their text maps name. Nothing is cut when some text is shown in an unknown font.
void cut_embedded_programs(QPDF& pdf)
{
    std::map<QPDFObjGen, EmbeddedProgram> programs;
    std::map<QPDFObjGen, QPDFObjGen> program_of_font;
    for (auto& object : pdf.getAllObjects()) {
        auto found = truetype_program(object);
        if (!found)
            continue;
        auto& program = programs[found->first.getObjGen()];
        program.stream = found->first;
        if (!found->second) {
            program.cuttable = false;
            continue;
        }
        program_of_font[object.getObjGen()] = found->first.getObjGen();
        listed_glyphs(object, program.glyphs);
    }
    if (programs.empty())
        return;
    // Pages that cannot be read through keep their fonts whole: the export still goes.
    bool known = false;
    try {
        known = each_shown_string(pdf, [&](QPDFObjectHandle font, const std::string& codes) {
            EmbeddedProgram* program = nullptr;
            if (auto found = program_of_font.find(font.getObjGen()); found != program_of_font.end() && font.isIndirect()) {
                program = &programs[found->second];
            } else if (auto direct = truetype_program(font); direct && programs.count(direct->first.getObjGen()) > 0) {
                // A font written into its resources rather than as an object of its own.
                program = &programs[direct->first.getObjGen()];
                program->cuttable = program->cuttable && direct->second;
            }
            if (!program)
                return;
            // Two bytes a code: a string of an odd length is no text of this font.
            if (codes.size() % 2 != 0)
                program->cuttable = false;
            for (std::size_t i = 0; i + 1 < codes.size(); i += 2)
                program->glyphs.insert((std::uint32_t(std::uint8_t(codes[i])) << 8) | std::uint8_t(codes[i + 1]));
        });
    } catch (const std::exception&) {
        return;
    }
    if (!known)
        return;
    for (auto& [id, program] : programs) {
        if (!program.cuttable)
            continue;
        std::string whole = stream_bytes(program.stream);
        auto cut = cut_program(whole, program.glyphs);
        if (!cut || cut->size() >= whole.size())
            continue;
        program.stream.replaceStreamData(*cut, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        program.stream.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(cut->size())));
    }
}

}

void mend_pdf_fonts(QPDF& pdf)
{
    std::map<std::string, std::optional<Type3Face>> faces;
    std::map<std::string, std::shared_ptr<const FontGlyphTexts>> system_texts;
    for (auto& [id, font] : used_fonts(pdf)) {
        auto subtype = font.getKey("/Subtype");
        if (subtype.isNameAndEquals("/Type0")) {
            auto descendants = font.getKey("/DescendantFonts");
            if (!descendants.isArray() || descendants.getArrayNItems() != 1)
                continue;
            auto cid_font = descendants.getArrayItem(0);
            auto descriptor = cid_font.getKey("/FontDescriptor");
            if (!descriptor.isDictionary())
                continue;
            auto program = descriptor.getKey("/FontFile2");
            if (!program.isStream())
                program = descriptor.getKey("/FontFile3");
            auto identity = cid_font.getKey("/CIDToGIDMap");
            if (!program.isStream() || !(identity.isNull() || identity.isNameAndEquals("/Identity")))
                continue;
            auto texts = read_font_glyph_texts(stream_bytes(program));
            if (!texts)
                continue;
            mend_map(pdf, font, *texts, [](std::uint32_t code) { return std::optional<std::uint32_t>(code); });
        } else if (subtype.isNameAndEquals("/Type3")) {
            auto descriptor = font.getKey("/FontDescriptor");
            auto name = descriptor.isDictionary() ? descriptor.getKey("/FontName") : QPDFObjectHandle::newNull();
            if (!name.isName())
                continue;
            std::string face_name = name.getName().substr(1);
            if (system_texts.count(face_name) == 0) {
                system_texts[face_name] = nullptr;
                if (auto found = find_system_face(face_name))
                    if (auto known = known_face(*found)) {
                        system_texts[face_name] = known->texts;
                        if (known->embeddable)
                            faces[face_name] = Type3Face { *found, known->cff, {} };
                    }
            }
            const auto& texts = system_texts[face_name];
            if (!texts)
                continue;
            auto glyphs = type3_glyphs(font);
            mend_map(pdf, font, *texts, [&glyphs](std::uint32_t code) -> std::optional<std::uint32_t> {
                auto found = glyphs.find(code);
                if (found == glyphs.end())
                    return std::nullopt;
                return found->second;
            });
            auto& face = faces[face_name];
            if (face && !glyphs.empty())
                face->fonts.push_back(font);
        }
    }
    cut_embedded_programs(pdf);
    std::size_t number = 0;
    for (auto& [name, face] : faces) {
        if (!face)
            continue;
        std::vector<QPDFObjectHandle> fonts;
        std::set<std::uint32_t> glyphs;
        for (auto& font : face->fonts) {
            fonts.push_back(font);
            for (auto [code, glyph] : type3_glyphs(font))
                glyphs.insert(glyph);
        }
        if (fonts.empty())
            continue;
        auto subset = subset_face(*face, glyphs);
        if (!subset)
            continue;
        auto program = pdf.newStream(subset->bytes);
        if (face->cff)
            program.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/OpenType"));
        else
            program.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(subset->bytes.size())));
        auto descriptor = face_descriptor(pdf, fonts.front(), program, face->cff);
        for (auto& font : fonts) {
            replace_type3(pdf, font, *subset, descriptor, face->cff, ++number);
        }
    }
}

}

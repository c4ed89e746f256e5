// The readers of what a printed PDF's fonts carry, over outside bytes: the glyph texts
// of a font file or collection (its character map and substitutions), a CFF program's
// charset and its identity rewrite, and a ToUnicode map. None reads past its input,
// the rewrite keeps the font's size and leaves a charset that reads as the identity,
// and a map written out reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion/pdf/cff_charset.h"
#include "conversion/pdf/font_text.h"
#include "conversion/pdf/to_unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavelu::conversion;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (unsigned face : { 0u, 1u }) {
        auto texts = read_font_glyph_texts(bytes, face);
        if (!texts)
            continue;
        for (std::uint32_t glyph = 0; glyph < 32; ++glyph) {
            (void)texts->repaired(glyph, U"");
            (void)texts->repaired(glyph, U"\uFB01");
        }
    }
    (void)read_cff_charset(bytes);
    std::string font(bytes);
    if (give_identity_charset(font)) {
        if (font.size() != bytes.size())
            std::abort();
        auto charset = read_cff_charset(font);
        if (!charset || !charset->cid_keyed)
            std::abort();
        for (std::uint32_t glyph = 0; glyph < charset->cids.size(); ++glyph)
            if (charset->cid_of(glyph) != glyph)
                std::abort();
    }
    auto map = read_to_unicode(bytes);
    auto again = read_to_unicode(write_to_unicode(map));
    std::uint64_t codes = std::uint64_t(1) << (8 * std::min(map.code_bytes, 4u));
    for (const auto& [code, text] : map.texts) {
        if (text.empty() || code >= codes)
            continue;
        auto found = again.texts.find(code);
        bool lone_surrogates = false;
        for (char32_t c : text)
            lone_surrogates = lone_surrogates || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF;
        if (!lone_surrogates && (found == again.texts.end() || found->second != text))
            std::abort();
    }
    return 0;
}

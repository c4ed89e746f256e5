#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavelu::conversion {

/// How the glyphs of an OpenType font's CFF program are selected in a PDF: by CID
/// through its charset when the program is CID-keyed, else by glyph number.
struct CffCharset {
    bool cid_keyed { false };
    /// Each glyph's CID, glyph 0 first (CID-keyed programs only).
    std::vector<std::uint16_t> cids;

    std::uint32_t cid_of(std::uint32_t glyph) const
    {
        if (!cid_keyed)
            return glyph;
        return glyph < cids.size() ? cids[glyph] : 0;
    }
};

/// Reads the charset of the 'CFF ' table of a single OpenType font. None when the font
/// has no such table or it cannot be read; every offset is checked against the data.
std::optional<CffCharset> read_cff_charset(std::string_view font);

/// Rewrites, in place and in its own space, the charset of a single OpenType font's
/// CID-keyed CFF program so that each glyph's CID is its glyph number, for readers
/// that take one for the other. False (the font unchanged) when the program is not
/// CID-keyed or its charset has no room for that.
bool give_identity_charset(std::string& font);

}

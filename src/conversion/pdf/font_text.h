#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>


namespace kavelu::conversion {

/// What the glyphs of one font stand for, read from the font itself: the characters
/// its character map gives each glyph, and for glyphs only its substitutions reach
/// (figures of another width, ligatures, the joining forms of Arabic letters, vertical
/// forms) the text they are made from.
class FontGlyphTexts {
public:
    /// The one character the map gives the glyph that normalisation (NFKC) keeps as it
    /// is, the smallest when there are several, an ideograph before a CJK radical;
    /// none when the map gives it only compatibility characters or nothing.
    std::optional<std::u32string> mapped(std::uint32_t glyph) const;
    /// The text a substitution made the glyph from, when the map gives it nothing of
    /// its own that normalisation keeps.
    std::optional<std::u32string> derived(std::uint32_t glyph) const;

    /// What a reader should copy for the glyph, given what the file says now
    /// (`current`, empty when it says nothing): for a missing or NUL text the glyph's
    /// own character or derived text; for a CJK radical (Kangxi or supplement) the
    /// ideograph the font gives the same glyph; else the current text when
    /// normalisation keeps it; for a compatibility character (an Arabic presentation
    /// form, a ligature character) the character or text it stands for, when the font
    /// says the glyph is that too. Otherwise the current text.
    std::u32string repaired(std::uint32_t glyph, const std::u32string& current) const;

    std::size_t glyph_count() const { return m_glyphs; }

private:
    friend std::optional<FontGlyphTexts> read_font_glyph_texts(std::string_view font, unsigned face);
    std::map<std::uint32_t, std::u32string> m_mapped;
    std::map<std::uint32_t, std::u32string> m_derived;
    std::size_t m_glyphs { 0 };
};

/// Reads face `face` of a TrueType or OpenType file or collection: its character map
/// (formats 4 and 12) and the substitutions of the features a browser applies to
/// running text (and the lookups their contextual rules call). None for a file that is
/// no font; every offset is checked against the file.
std::optional<FontGlyphTexts> read_font_glyph_texts(std::string_view font, unsigned face = 0);

/// Whether NFKC normalisation leaves the text as it is.
bool nfkc_keeps(const std::u32string& text);

}

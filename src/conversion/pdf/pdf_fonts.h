#pragma once

#include <qpdf/QPDF.hh>

namespace kavelu::conversion {

/// Mends the text a reader copies from the fonts the web engine printed with, and
/// puts embedded fonts in place of the Type 3 glyph sets it drew system fonts as.
///
/// The printer builds each font's ToUnicode map from the character map alone, so a
/// glyph reached by a substitution (figures of another width, ligatures, Arabic
/// joining forms) copies as nothing or as a compatibility character, and an ideograph
/// that shares its glyph with a Kangxi radical copies as the radical. Each map is made
/// again from the font itself (`FontGlyphTexts::repaired`): the embedded program, or
/// for a Type 3 font the system face its descriptor names.
///
/// A Type 3 font whose face is found and is not variable becomes a Type 0 font of
/// that face subset to its glyphs, with the same codes, widths and mended text map:
/// its glyphs stand in the same text space, so the pages' content stays as it is.
/// A TrueType program embedded whole (the printer does not subset) is cut down to the
/// glyphs its fonts draw, each glyph keeping its number, so codes, widths and text
/// maps stay as they are. Throws what qpdf throws.
void mend_pdf_fonts(QPDF& pdf);

}

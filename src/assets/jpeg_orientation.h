#pragma once

// A JPEG's EXIF orientation: how the camera's stored pixels are to be turned so the
// picture stands upright. Browsers (and so the writing view, the page captures and
// every pasted article) draw a JPEG that way; wherever the engine measures or decodes
// a JPEG itself it turns it the same way, so a photo taken sideways never comes out
// sideways or stretched. The file's bytes are never rewritten.

#include <cstdint>
#include <optional>
#include <string_view>

#include "assets/png_reader.h"

namespace kavelu::assets {

/// The orientation tag's values, 1 to 8, named by what makes the stored pixels upright.
enum class JpegOrientation : std::uint8_t {
    Upright = 1,
    MirrorSides = 2,
    HalfTurn = 3,
    MirrorTopBottom = 4,
    Transpose = 5,
    QuarterTurnRight = 6,
    Transverse = 7,
    QuarterTurnLeft = 8,
};

/// The orientation tag of one EXIF block: the payload of an APP1 segment, which
/// begins with "Exif\0\0" and then holds a little- or big-endian TIFF header and its
/// first directory. Nothing when the block is no EXIF, is cut short or broken
/// anywhere it is read, or carries no orientation tag, or one that is not a single
/// short of 1 to 8: the picture then stands as stored, as browsers show it.
std::optional<JpegOrientation> exif_orientation(std::string_view app1);

/// The orientation of a JPEG file: the first EXIF block among the segments before
/// its frame header. `Upright` for anything else, broken segments included (the
/// decoders say what is wrong with those).
JpegOrientation jpeg_orientation(std::string_view jpeg);

/// Whether the upright picture's width is the stored height (orientations 5 to 8).
bool orientation_swaps_sides(JpegOrientation orientation);

/// The stored pixels turned upright. `picture` must hold width × height × 4 bytes.
RgbaPicture orient_picture(RgbaPicture picture, JpegOrientation orientation);

}

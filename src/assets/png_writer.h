#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::assets {

/// How the rows of a written PNG are filtered: every row with Sub (the quickest, for
/// whole screens), or each row with whichever filter suits it best (smaller files).
enum class RowFilter { Sub, Adaptive };

/// The first width × height × 4 bytes of `rgba` (8 bits a channel, rows top to bottom,
/// no gap between rows) as a PNG: 8-bit RGBA (colour type 6), no interlace, only IHDR,
/// IDAT and IEND, a fast DEFLATE. The pixels go in as they are (a transparent pixel
/// keeps its colour). `Invalid` when fewer bytes are given than the size needs, or
/// with the encoder's text when it refuses (an empty picture).
Result<std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height, std::string_view rgba,
                                    RowFilter filter);

/// Whether the bytes begin with the PNG signature.
bool has_png_signature(std::string_view bytes);

}

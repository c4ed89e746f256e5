#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::assets {

/// A decoded picture: 8 bits a channel RGBA, rows top to bottom, no gap between rows.
struct RgbaPicture {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::string rgba;
};

/// Decodes PNG bytes (the format is not guessed) into 8-bit RGBA, within the decoder's
/// own size limits. `Invalid` with the decoder's message for anything it refuses.
Result<RgbaPicture> decode_png_rgba(std::string_view png);

}

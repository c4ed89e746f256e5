#pragma once

// The three decoders behind `decode_image_checked`, one file each. Each reads the
// picture's size first and answers `picture_pixels_refusal()` before decoding when
// it is past the pixel limit.

#include <string_view>

#include "assets/png_reader.h"
#include "base/result.h"

namespace kavelu::publish {

/// "backend.limit" with subject "backend.imagePixels" and limit "33,554,432".
Error picture_pixels_refusal();

/// Whether a picture of that size is within the pixel limit (and not empty).
bool picture_size_allowed(std::uint64_t width, std::uint64_t height);

/// The picture upright: turned as its EXIF orientation says, as browsers show it.
Result<assets::RgbaPicture> decode_jpeg_picture(std::string_view bytes);
Result<assets::RgbaPicture> decode_gif_picture(std::string_view bytes);
Result<assets::RgbaPicture> decode_webp_picture(std::string_view bytes);

}

#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "assets/jpeg_orientation.h"
#include "base/result.h"

namespace kavelu::assets {

enum class PictureFormat { Png, Jpeg, Gif, Bmp, Webp, Tiff };

/// What a picture's header says, read without decoding a pixel. The size is the
/// picture's as it is shown: a JPEG whose EXIF orientation turns it a quarter gives
/// its stored height as the width and its stored width as the height.
struct PictureHeader {
    PictureFormat format = PictureFormat::Png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// The EXIF orientation of a JPEG; `Upright` for every other format.
    JpegOrientation orientation = JpegOrientation::Upright;
};

/// The most pixels (width × height) a picture may declare to be decoded or shown:
/// decoders and the web view size their buffers by what the header says, whatever
/// the file's own size.
inline constexpr std::uint64_t PicturePixelLimit = 40'000'000;

/// The format of `bytes` by their first bytes (PNG, JPEG, GIF, BMP, WebP, TIFF) and the
/// pixel size as shown from the header alone (a JPEG's EXIF block included); otherwise
/// a short English text of what is wrong (not a picture of those formats, a header cut
/// short, a header the decoder refuses).
std::expected<PictureHeader, std::string> read_picture_header(std::string_view bytes);

/// Whether the declared size has no zero side and at most `PicturePixelLimit` pixels.
bool within_pixel_limit(const PictureHeader& header);

/// "backend.limit" for a picture's pixels (label subject "backend.imagePixels", limit
/// "40,000,000").
Error picture_pixels_error();

/// Whether a picture may be decoded or shown by what its header declares: a header
/// that reads, no zero side and at most `PicturePixelLimit` pixels. A header that does
/// not read is "backend.invalid" (subject "backend.imageData"); too many pixels or a
/// zero side `picture_pixels_error`.
Result<void> check_picture_pixels(std::string_view bytes);

}

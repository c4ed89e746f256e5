#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "assets/jpeg_orientation.h"
#include "assets/picture_header.h"
#include "base/result.h"

namespace kavelu::conversion {

/// An export's pictures: each destination as the model wrote it to its bytes.
using ExportImages = std::map<std::string, std::string>;

using assets::PictureFormat;
using assets::PictureHeader;
using assets::PicturePixelLimit;
using assets::read_picture_header;
using assets::picture_pixels_error;

/// One picture as a package stores it.
struct PackagePicture {
    /// 1 for the first picture registered, counting up.
    std::uint32_t number = 0;
    /// "png", "jpeg", "gif" or "bmp": the stored bytes' own type.
    std::string_view extension;
    std::string_view mime;
    std::string bytes;
    /// The size as the picture is shown (a JPEG turned by its EXIF orientation).
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// A stored JPEG's EXIF orientation, which the writers turn the picture by.
    assets::JpegOrientation orientation = assets::JpegOrientation::Upright;
};

/// The pictures of one package, each source registered once, in order of first use.
/// PNG, JPEG, GIF and BMP are kept as they are; WebP and TIFF, which word processors
/// may not show, are decoded and stored as PNG. Shared by the word-processor writers.
class PictureTable {
public:
    /// The stored picture for a destination and its bytes. A source met before gives
    /// its first entry again. Fails, registering nothing, with "backend.failed"
    /// {subject, detail} when the bytes are no picture of the six formats or their
    /// header or pixels do not decode, and with "backend.limit" (label subject
    /// "backend.imagePixels", limit "40,000,000") for a zero side or too many pixels.
    Result<const PackagePicture*> add(const std::string& source, std::string_view bytes, std::string_view subject);

    const std::deque<PackagePicture>& pictures() const { return m_pictures; }

private:
    std::deque<PackagePicture> m_pictures;
    std::unordered_map<std::string, const PackagePicture*> m_by_source;
};

/// "backend.failed" with the value `subject` (the format, "DOCX") and `detail`.
Error writer_failure(std::string_view subject, std::string detail);

}

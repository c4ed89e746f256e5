/*
 * Finds how a JPEG's stored pixels are turned and turns decoded RGBA to match. jpeg_orientation
 * walks the segments to the first EXIF block and passes it to exif_orientation, which reads the
 * first TIFF directory; the value found then selects a case in orient_picture. Nothing here
 * reports an error: input that is cut short or malformed yields no orientation, which
 * jpeg_orientation treats as upright.
 */
#include "assets/jpeg_orientation.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavelu::assets {

namespace {

using namespace std::string_view_literals;

constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ShortType = 3;

// Reads the TIFF structure's numbers in its own byte order; every read is checked
// against the block's end by the caller.
struct ExifNumbers {
    // Starts at the TIFF header, which is what the offsets stored in the block count from.
    std::string_view bytes;
    bool little = true;

    // Bytes go through unsigned char so that values from 0x80 up are not sign-extended.
    std::uint32_t byte(std::size_t at) const { return static_cast<unsigned char>(bytes[at]); }
    std::uint16_t u16(std::size_t at) const
    {
        return static_cast<std::uint16_t>(little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1));
    }
    std::uint32_t u32(std::size_t at) const
    {
        return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                      : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    }
};

bool is_jpeg_frame_marker(unsigned char marker)
{
    // C4, C8 and CC lie inside the range but start no frame: they mark Huffman tables, a reserved
    // code and arithmetic-coding conditioning.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// One pixel of four bytes.
void copy_pixel(char* to, const char* from) { std::memcpy(to, from, 4); }

}

std::optional<JpegOrientation> exif_orientation(std::string_view app1)
{
    constexpr auto ExifHead = "Exif\0\0"sv;
    if (!app1.starts_with(ExifHead))
        return std::nullopt;
    ExifNumbers tiff { app1.substr(ExifHead.size()) };
    const std::size_t size = tiff.bytes.size();
    if (size < 8)
        return std::nullopt;
    if (tiff.bytes.starts_with("II"sv))
        tiff.little = true;
    else if (tiff.bytes.starts_with("MM"sv))
        tiff.little = false;
    else
        return std::nullopt;
    if (tiff.u16(2) != 42)
        return std::nullopt;
    // Held in 64 bits so that adding to an offset near 4 GiB cannot wrap round and pass the bounds
    // test.
    const std::uint64_t directory = tiff.u32(4);
    if (directory < 8 || directory + 2 > size)
        return std::nullopt;
    const std::uint32_t entries = tiff.u16(std::size_t(directory));
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entries take 12 bytes each after a two-byte count: with the directory at 8, entry 1
        // starts at 8 + 2 + 12 = 22.
        const std::uint64_t entry = directory + 2 + std::uint64_t(i) * 12;
        if (entry + 12 > size)
            return std::nullopt;
        const auto at = std::size_t(entry);
        if (tiff.u16(at) != OrientationTag)
            continue;
        // A single short sits in the first two bytes of the four-byte value field, in either byte
        // order.
        const std::uint16_t value = tiff.u16(at + 8);
        if (tiff.u16(at + 2) != ShortType || tiff.u32(at + 4) != 1 || value < 1 || value > 8)
            return std::nullopt;
        return static_cast<JpegOrientation>(value);
    }
    return std::nullopt;
}

JpegOrientation jpeg_orientation(std::string_view jpeg)
{
    if (!jpeg.starts_with("\xff\xd8"sv))
        return JpegOrientation::Upright;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF)
            break;
        // Fill bytes may stand before a marker.
        if (static_cast<unsigned char>(jpeg[at + 1]) == 0xFF) {
            ++at;
            continue;
        }
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        // These markers stand alone, with no length after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        // The metadata segments all stand before the frame and its scans.
        if (is_jpeg_frame_marker(marker) || marker == 0xDA || marker == 0xD9)
            break;
        const std::size_t length = std::size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8
            | static_cast<unsigned char>(jpeg[at + 3]);
        // The length counts its own two bytes; a smaller value would make length - 2 wrap below.
        if (length < 2)
            break;
        // substr stops at the end of the file, so a cut segment gives a shorter payload, which
        // exif_orientation bounds-checks itself.
        auto payload = jpeg.substr(at + 4, length - 2);
        if (marker == 0xE1 && payload.starts_with("Exif\0\0"sv))
            return exif_orientation(payload).value_or(JpegOrientation::Upright);
        at += 2 + length;
    }
    return JpegOrientation::Upright;
}

bool orientation_swaps_sides(JpegOrientation orientation)
{
    // Relies on the enum's order: the values from Transpose up are the ones that swap sides.
    return static_cast<int>(orientation) >= static_cast<int>(JpegOrientation::Transpose);
}

RgbaPicture orient_picture(RgbaPicture picture, JpegOrientation orientation)
{
    const std::size_t w = picture.width;
    const std::size_t h = picture.height;
    char* pixels = picture.rgba.data();
    auto pixel = [&](std::size_t x, std::size_t y) { return pixels + (y * w + x) * 4; };
    switch (orientation) {
    case JpegOrientation::Upright:
        return picture;
    case JpegOrientation::MirrorSides:
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w / 2; ++x)
                std::swap_ranges(pixel(x, y), pixel(x, y) + 4, pixel(w - 1 - x, y));
        return picture;
    case JpegOrientation::MirrorTopBottom:
        for (std::size_t y = 0; y < h / 2; ++y)
            std::swap_ranges(pixel(0, y), pixel(0, y) + w * 4, pixel(0, h - 1 - y));
        return picture;
    case JpegOrientation::HalfTurn:
        // Swaps pixels from both ends inwards. Three pixels swap 0 with 2 and then stop, leaving
        // the middle one in place.
        for (std::size_t i = 0, j = w * h; i + 1 < j; ++i, --j)
            std::swap_ranges(pixels + i * 4, pixels + i * 4 + 4, pixels + (j - 1) * 4);
        return picture;
    default:
        break;
    }
    // The sides swap: the upright picture is h wide and w tall, and its pixel (x, y)
    // comes from the stored one at `from(x, y)`.
    std::string turned(picture.rgba.size(), '\0');
    // For a stored picture 3 wide and 2 tall, QuarterTurnRight takes upright (0, 0) from stored
    // (0, 2 - 1 - 0) = (0, 1), the bottom-left corner.
    auto from = [&](std::size_t x, std::size_t y) -> std::pair<std::size_t, std::size_t> {
        switch (orientation) {
        case JpegOrientation::Transpose: return { y, x };
        case JpegOrientation::QuarterTurnRight: return { y, h - 1 - x };
        case JpegOrientation::Transverse: return { w - 1 - y, h - 1 - x };
        default: return { w - 1 - y, x };
        }
    };
    for (std::size_t y = 0; y < w; ++y) {
        char* row = turned.data() + y * h * 4;
        for (std::size_t x = 0; x < h; ++x) {
            auto [sx, sy] = from(x, y);
            copy_pixel(row + x * 4, pixel(sx, sy));
        }
    }
    return RgbaPicture { picture.height, picture.width, std::move(turned) };
}

}

/*
 * Reads format and shown size from a picture's first bytes, then judges that size against a pixel
 * limit. read_picture_header picks one parser per format by signature, and each returns either a
 * filled PictureHeader or a short text; check_picture_pixels turns both kinds of refusal into
 * localized errors. WebP and TIFF go through their libraries; the other formats are parsed by
 * hand, starting from a signature already matched.
 */
#include "assets/picture_header.h"

#include <utility>

#include <webp/decode.h>

#include "assets/tiff_reader.h"

namespace kavelu::assets {

namespace {

using namespace std::string_view_literals;

std::uint32_t big_endian_32(std::string_view bytes, std::size_t at)
{
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

std::uint32_t big_endian_16(std::string_view bytes, std::size_t at)
{
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) << 8 | static_cast<unsigned char>(bytes[at + 1]);
}

std::uint32_t little_endian_16(std::string_view bytes, std::size_t at)
{
    return std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8 | static_cast<unsigned char>(bytes[at]);
}

std::uint32_t little_endian_32(std::string_view bytes, std::size_t at)
{
    return little_endian_16(bytes, at + 2) << 16 | little_endian_16(bytes, at);
}

using HeaderResult = std::expected<PictureHeader, std::string>;

HeaderResult cut_short(const char* format)
{
    return std::unexpected(std::string("the ") + format + " header is cut short");
}

HeaderResult png_header(std::string_view bytes)
{
    // IHDR has to be the first chunk; its width and height fill bytes 16 to 23.
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR"sv)
        return cut_short("PNG");
    return PictureHeader { PictureFormat::Png, big_endian_32(bytes, 16), big_endian_32(bytes, 20) };
}

HeaderResult gif_header(std::string_view bytes)
{
    if (bytes.size() < 10)
        return cut_short("GIF");
    // The size of the logical screen, which follows the six-byte signature, not that of a single
    // frame.
    return PictureHeader { PictureFormat::Gif, little_endian_16(bytes, 6), little_endian_16(bytes, 8) };
}

// The Windows header gives signed sides (a negative height is a top-down picture); the
// old OS/2 one unsigned 16-bit sides.
HeaderResult bmp_header(std::string_view bytes)
{
    // 26 bytes reach the end of the four-byte height at 22, and so cover the shorter header too.
    if (bytes.size() < 26)
        return cut_short("BMP");
    // The header's own size tells the two apart: 12 bytes is the OS/2 form.
    if (little_endian_32(bytes, 14) == 12)
        return PictureHeader { PictureFormat::Bmp, little_endian_16(bytes, 18), little_endian_16(bytes, 20) };
    auto side = [&](std::size_t at) {
        auto value = static_cast<std::int32_t>(little_endian_32(bytes, at));
        // Negating in unsigned arithmetic is defined for the lowest value too: -600 gives 600, and
        // -2147483648 gives 2147483648.
        return value < 0 ? std::uint32_t(0) - std::uint32_t(value) : std::uint32_t(value);
    };
    return PictureHeader { PictureFormat::Bmp, side(18), side(22) };
}

bool is_frame_marker(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments up to the first start of frame, which holds the size.
HeaderResult jpeg_header(std::string_view bytes)
{
    std::size_t at = 2;
    for (;;) {
        if (at >= bytes.size())
            return cut_short("JPEG");
        if (static_cast<unsigned char>(bytes[at]) != 0xFF)
            return std::unexpected(std::string("the JPEG segments are broken"));
        // Fill bytes may stand before a marker.
        while (at + 1 < bytes.size() && static_cast<unsigned char>(bytes[at + 1]) == 0xFF)
            ++at;
        if (at + 1 >= bytes.size())
            return cut_short("JPEG");
        auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9)
            return std::unexpected(std::string("the JPEG picture has no frame"));
        if (at + 4 > bytes.size())
            return cut_short("JPEG");
        if (is_frame_marker(marker)) {
            // Marker, length and precision take five bytes, then height and width two each, height
            // first: 2 + 2 + 1 + 2 + 2 = 9.
            if (at + 9 > bytes.size())
                return cut_short("JPEG");
            // The EXIF block, when there is one, stands among the segments before.
            PictureHeader header { PictureFormat::Jpeg, big_endian_16(bytes, at + 7), big_endian_16(bytes, at + 5) };
            header.orientation = jpeg_orientation(bytes.substr(0, at));
            // The size is given as shown: stored 4000 × 3000 with orientation 6 becomes 3000 ×
            // 4000.
            if (orientation_swaps_sides(header.orientation))
                std::swap(header.width, header.height);
            return header;
        }
        std::uint32_t length = big_endian_16(bytes, at + 2);
        if (length < 2)
            return std::unexpected(std::string("the JPEG segments are broken"));
        // May land past the end; the check at the top of the loop then reports a header cut short.
        at += 2 + length;
    }
}

HeaderResult webp_header(std::string_view bytes)
{
    int width = 0, height = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height))
        return std::unexpected(std::string("the WebP header does not decode"));
    return PictureHeader { PictureFormat::Webp, std::uint32_t(width), std::uint32_t(height) };
}

HeaderResult tiff_header(std::string_view bytes)
{
    TiffReader reader(bytes);
    if (!reader.get())
        return std::unexpected(reader.failure("the TIFF header does not decode"));
    std::uint32_t width = 0, height = 0;
    // libtiff writes 32-bit values through these pointers, so the variables have to be that wide.
    if (!TIFFGetField(reader.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(reader.get(), TIFFTAG_IMAGELENGTH, &height))
        return std::unexpected(reader.failure("the TIFF header gives no size"));
    return PictureHeader { PictureFormat::Tiff, width, height };
}

bool is_tiff(std::string_view bytes)
{
    // Classic TIFF (42, "*") and BigTIFF (43, "+"), each in little- and big-endian order.
    return bytes.starts_with("II*\0"sv) || bytes.starts_with("MM\0*"sv) || bytes.starts_with("II+\0"sv)
        || bytes.starts_with("MM\0+"sv);
}

}

std::expected<PictureHeader, std::string> read_picture_header(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv))
        return png_header(bytes);
    if (bytes.starts_with("GIF8"sv))
        return gif_header(bytes);
    if (bytes.starts_with("BM"sv))
        return bmp_header(bytes);
    if (bytes.starts_with("\xff\xd8"sv))
        return jpeg_header(bytes);
    if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv)
        return webp_header(bytes);
    if (is_tiff(bytes))
        return tiff_header(bytes);
    return std::unexpected(std::string("not a PNG, JPEG, GIF, BMP, WebP or TIFF picture"));
}

bool within_pixel_limit(const PictureHeader& header)
{
    // The product is taken in 64 bits, where two 32-bit sides cannot overflow. 8000 × 5000 is
    // exactly the limit and passes; 8000 × 5001 does not. Zero sides need their own test, since
    // their product of 0 would pass.
    return header.width != 0 && header.height != 0 && std::uint64_t(header.width) * header.height <= PicturePixelLimit;
}

Error picture_pixels_error()
{
    // The limit's text has to be kept equal to PicturePixelLimit by hand.
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_label("subject", "backend.imagePixels").message_with_str("limit", "40,000,000"));
}

Result<void> check_picture_pixels(std::string_view bytes)
{
    auto header = read_picture_header(bytes);
    // The parser's English text is dropped here in favour of a localized message.
    if (!header)
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.imageData")));
    if (!within_pixel_limit(*header))
        return fail(picture_pixels_error());
    return {};
}

}

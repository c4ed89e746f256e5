/*
 * Builds the list of pictures that a package stores, turning formats it does not keep into PNG. A
 * new source has its header read and its size checked, then its bytes are copied or decoded and
 * encoded again, and only then is it entered. The deque owns the pictures, while the map by source
 * points into it.
 */
#include "conversion/picture_table.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <webp/decode.h>

#include "assets/png_writer.h"
#include "assets/tiff_reader.h"

namespace kavelu::conversion {

namespace {

using assets::TiffReader;

Result<std::string> webp_as_png(std::string_view bytes, const PictureHeader& header, std::string_view subject)
{
    int width = 0, height = 0;
    uint8_t* pixels = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
    if (!pixels)
        return fail(writer_failure(subject, "the WebP picture does not decode"));
    // Takes ownership at once, so that the pixels are released with WebPFree on every return
    // below.
    std::unique_ptr<uint8_t, void (*)(void*)> owned(pixels, WebPFree);
    // The size limit was checked on the header and the package records the header's size, so
    // decoded pixels of another size are refused.
    if (std::uint32_t(width) != header.width || std::uint32_t(height) != header.height)
        return fail(writer_failure(subject, "the WebP picture does not decode"));
    std::string_view rgba(reinterpret_cast<const char*>(pixels), std::size_t(width) * std::size_t(height) * 4);
    auto png = assets::encode_rgba_png(header.width, header.height, rgba, assets::RowFilter::Adaptive);
    if (!png)
        return fail(writer_failure(subject, display_error(png.error())));
    return std::move(*png);
}

Result<std::string> tiff_as_png(std::string_view bytes, const PictureHeader& header, std::string_view subject)
{
    TiffReader reader(bytes);
    if (!reader.get())
        return fail(writer_failure(subject, reader.failure("the TIFF picture does not decode")));
    // One 32-bit value per pixel. The width is widened before the multiplication, so the product
    // is not computed in 32 bits.
    std::vector<std::uint32_t> pixels(std::size_t(header.width) * header.height);
    // Asks for the top row first, the order PNG uses; libtiff's plain call would start at the
    // bottom. The final 0 tells it to carry on after a read error where it can.
    if (!TIFFReadRGBAImageOriented(reader.get(), header.width, header.height, pixels.data(), ORIENTATION_TOPLEFT, 0))
        return fail(writer_failure(subject, reader.failure("the TIFF picture does not decode")));
    // Each pixel holds red in its lowest byte and alpha in its highest, so on a
    // little-endian machine the buffer already reads R, G, B, A.
    static_assert(std::endian::native == std::endian::little);
    std::string_view rgba(reinterpret_cast<const char*>(pixels.data()), pixels.size() * 4);
    auto png = assets::encode_rgba_png(header.width, header.height, rgba, assets::RowFilter::Adaptive);
    if (!png)
        return fail(writer_failure(subject, display_error(png.error())));
    return std::move(*png);
}

}

Error writer_failure(std::string_view subject, std::string detail)
{
    return Error::localized(
        LocalizedMessage("backend.failed").message_with_str("subject", subject).message_with_error_detail(std::move(detail)));
}

// The source string alone is the key: for a source already entered, the new bytes are not looked
// at. The returned pointer belongs to the table and is valid as long as the table keeps its
// pictures.
Result<const PackagePicture*> PictureTable::add(const std::string& source, std::string_view bytes, std::string_view subject)
{
    if (auto found = m_by_source.find(source); found != m_by_source.end())
        return found->second;
    auto header = read_picture_header(bytes);
    if (!header)
        return fail(writer_failure(subject, std::move(header.error())));
    // Checked before decoding, so that an oversized header does not lead to a pixel buffer of that
    // size.
    if (!assets::within_pixel_limit(*header))
        return fail(picture_pixels_error());

    PackagePicture picture;
    picture.width = header->width;
    picture.height = header->height;
    picture.orientation = header->orientation;
    // Names the type of the bytes as stored, not as received, which is why WebP and TIFF share the
    // PNG case.
    switch (header->format) {
    case PictureFormat::Png:
    case PictureFormat::Webp:
    case PictureFormat::Tiff:
        picture.extension = "png";
        picture.mime = "image/png";
        break;
    case PictureFormat::Jpeg:
        picture.extension = "jpeg";
        picture.mime = "image/jpeg";
        break;
    case PictureFormat::Gif:
        picture.extension = "gif";
        picture.mime = "image/gif";
        break;
    case PictureFormat::Bmp:
        picture.extension = "bmp";
        picture.mime = "image/bmp";
        break;
    }
    // A failed conversion returns from here, before the table has been touched, so it uses up no
    // number.
    if (header->format == PictureFormat::Webp)
        picture.bytes = TRY(webp_as_png(bytes, *header, subject));
    else if (header->format == PictureFormat::Tiff)
        picture.bytes = TRY(tiff_as_png(bytes, *header, subject));
    else
        picture.bytes = std::string(bytes);
    picture.number = std::uint32_t(m_pictures.size() + 1);
    m_pictures.push_back(std::move(picture));
    // A deque does not move its elements when it grows at the end, so this address stays good; in
    // a vector it could dangle after the next picture.
    m_by_source.emplace(source, &m_pictures.back());
    return &m_pictures.back();
}

}

#include "conversion/picture_table.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <tiffio.h>
#include <webp/decode.h>

#include "assets/png_writer.h"

namespace kavelu::conversion {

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
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR"sv)
        return cut_short("PNG");
    return PictureHeader { PictureFormat::Png, big_endian_32(bytes, 16), big_endian_32(bytes, 20) };
}

HeaderResult gif_header(std::string_view bytes)
{
    if (bytes.size() < 10)
        return cut_short("GIF");
    return PictureHeader { PictureFormat::Gif, little_endian_16(bytes, 6), little_endian_16(bytes, 8) };
}

// The Windows header gives signed sides (a negative height is a top-down picture); the
// old OS/2 one unsigned 16-bit sides.
HeaderResult bmp_header(std::string_view bytes)
{
    if (bytes.size() < 26)
        return cut_short("BMP");
    if (little_endian_32(bytes, 14) == 12)
        return PictureHeader { PictureFormat::Bmp, little_endian_16(bytes, 18), little_endian_16(bytes, 20) };
    auto side = [&](std::size_t at) {
        auto value = static_cast<std::int32_t>(little_endian_32(bytes, at));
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
            if (at + 9 > bytes.size())
                return cut_short("JPEG");
            // The EXIF block, when there is one, stands among the segments before.
            PictureHeader header { PictureFormat::Jpeg, big_endian_16(bytes, at + 7), big_endian_16(bytes, at + 5) };
            header.orientation = assets::jpeg_orientation(bytes.substr(0, at));
            if (assets::orientation_swaps_sides(header.orientation))
                std::swap(header.width, header.height);
            return header;
        }
        std::uint32_t length = big_endian_16(bytes, at + 2);
        if (length < 2)
            return std::unexpected(std::string("the JPEG segments are broken"));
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

// libtiff over bytes in memory, its messages kept instead of printed.
class TiffReader {
public:
    explicit TiffReader(std::string_view bytes) : m_bytes(bytes)
    {
        std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
        if (!options)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &TiffReader::keep_error, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &TiffReader::ignore, this);
        // A picture within the pixel limit needs far less for any one buffer.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(256) << 20);
        m_tiff = TIFFClientOpenExt("picture", "rm", this, &TiffReader::read, &TiffReader::write, &TiffReader::seek,
                                   &TiffReader::close, &TiffReader::size, &TiffReader::map, &TiffReader::unmap,
                                   options.get());
    }
    ~TiffReader()
    {
        if (m_tiff)
            TIFFClose(m_tiff);
    }
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;

    TIFF* get() const { return m_tiff; }
    std::string failure(const char* otherwise) const { return m_error.empty() ? otherwise : "TIFF: " + m_error; }

private:
    static int keep_error(TIFF*, void* self, const char*, const char* format, va_list arguments)
    {
        auto* reader = static_cast<TiffReader*>(self);
        if (reader->m_error.empty()) {
            char text[256];
            std::vsnprintf(text, sizeof text, format, arguments);
            reader->m_error = text;
        }
        return 1;
    }
    static int ignore(TIFF*, void*, const char*, const char*, va_list) { return 1; }
    static tmsize_t read(thandle_t self, void* buffer, tmsize_t count)
    {
        auto* reader = static_cast<TiffReader*>(self);
        if (count < 0 || reader->m_at >= reader->m_bytes.size())
            return 0;
        std::size_t n = std::min<std::size_t>(std::size_t(count), reader->m_bytes.size() - reader->m_at);
        std::memcpy(buffer, reader->m_bytes.data() + reader->m_at, n);
        reader->m_at += n;
        return tmsize_t(n);
    }
    static tmsize_t write(thandle_t, void*, tmsize_t) { return 0; }
    static toff_t seek(thandle_t self, toff_t offset, int whence)
    {
        auto* reader = static_cast<TiffReader*>(self);
        std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->m_at : reader->m_bytes.size();
        std::uint64_t to = base + offset;
        if (to < base)
            return toff_t(-1);
        reader->m_at = to;
        return to;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t self) { return static_cast<TiffReader*>(self)->m_bytes.size(); }
    static int map(thandle_t self, void** base, toff_t* size)
    {
        auto* reader = static_cast<TiffReader*>(self);
        *base = const_cast<char*>(reader->m_bytes.data());
        *size = reader->m_bytes.size();
        return 1;
    }
    static void unmap(thandle_t, void*, toff_t) { }

    std::string_view m_bytes;
    std::uint64_t m_at = 0;
    TIFF* m_tiff = nullptr;
    std::string m_error;
};

HeaderResult tiff_header(std::string_view bytes)
{
    TiffReader reader(bytes);
    if (!reader.get())
        return std::unexpected(reader.failure("the TIFF header does not decode"));
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(reader.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(reader.get(), TIFFTAG_IMAGELENGTH, &height))
        return std::unexpected(reader.failure("the TIFF header gives no size"));
    return PictureHeader { PictureFormat::Tiff, width, height };
}

bool is_tiff(std::string_view bytes)
{
    return bytes.starts_with("II*\0"sv) || bytes.starts_with("MM\0*"sv) || bytes.starts_with("II+\0"sv)
        || bytes.starts_with("MM\0+"sv);
}

Result<std::string> webp_as_png(std::string_view bytes, const PictureHeader& header, std::string_view subject)
{
    int width = 0, height = 0;
    uint8_t* pixels = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
    if (!pixels)
        return fail(writer_failure(subject, "the WebP picture does not decode"));
    std::unique_ptr<uint8_t, void (*)(void*)> owned(pixels, WebPFree);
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
    std::vector<std::uint32_t> pixels(std::size_t(header.width) * header.height);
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

Error writer_failure(std::string_view subject, std::string detail)
{
    return Error::localized(
        LocalizedMessage("backend.failed").message_with_str("subject", subject).message_with_error_detail(std::move(detail)));
}

Error picture_pixels_error()
{
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_label("subject", "backend.imagePixels").message_with_str("limit", "40,000,000"));
}

Result<const PackagePicture*> PictureTable::add(const std::string& source, std::string_view bytes, std::string_view subject)
{
    if (auto found = m_by_source.find(source); found != m_by_source.end())
        return found->second;
    auto header = read_picture_header(bytes);
    if (!header)
        return fail(writer_failure(subject, std::move(header.error())));
    if (header->width == 0 || header->height == 0 || std::uint64_t(header->width) * header->height > PicturePixelLimit)
        return fail(picture_pixels_error());

    PackagePicture picture;
    picture.width = header->width;
    picture.height = header->height;
    picture.orientation = header->orientation;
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
    if (header->format == PictureFormat::Webp)
        picture.bytes = TRY(webp_as_png(bytes, *header, subject));
    else if (header->format == PictureFormat::Tiff)
        picture.bytes = TRY(tiff_as_png(bytes, *header, subject));
    else
        picture.bytes = std::string(bytes);
    picture.number = std::uint32_t(m_pictures.size() + 1);
    m_pictures.push_back(std::move(picture));
    m_by_source.emplace(source, &m_pictures.back());
    return &m_pictures.back();
}

}

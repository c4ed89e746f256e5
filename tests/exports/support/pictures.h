#pragma once

// Small real pictures of every format a Word export stores, made by the same
// libraries that viewers use, and headers alone for the size limits.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include "assets/png_writer.h"

namespace kavelu::testing {

/// A picture's pixels: a red and blue pattern, opaque.
inline std::string test_pixels(unsigned width, unsigned height)
{
    std::string rgba(std::size_t(width) * height * 4, '\0');
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        rgba[i * 4] = char(i % 2 ? 0xFF : 0x20);
        rgba[i * 4 + 2] = char(i % 2 ? 0x20 : 0xFF);
        rgba[i * 4 + 3] = char(0xFF);
    }
    return rgba;
}

inline std::string png_picture(unsigned width, unsigned height)
{
    return assets::encode_rgba_png(width, height, test_pixels(width, height), assets::RowFilter::Sub).value();
}

inline std::string webp_picture(unsigned width, unsigned height)
{
    auto rgba = test_pixels(width, height);
    uint8_t* out = nullptr;
    std::size_t size = WebPEncodeLosslessRGBA(reinterpret_cast<const uint8_t*>(rgba.data()), int(width), int(height),
                                              int(width * 4), &out);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

/// A JPEG of `width` by `height` whose rows `fill_row(y, row)` writes as RGB triples;
/// `quality` of 0 keeps the library's default.
template <typename FillRow>
inline std::string jpeg_encoded(unsigned width, unsigned height, int quality, FillRow fill_row)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (quality > 0)
        jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::string row(std::size_t(width) * 3, '\0');
    while (info.next_scanline < info.image_height) {
        fill_row(unsigned(info.next_scanline), row);
        JSAMPROW rows[1] = { reinterpret_cast<JSAMPLE*>(row.data()) };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

inline std::string jpeg_picture(unsigned width, unsigned height)
{
    return jpeg_encoded(width, height, 0, [](unsigned, std::string& row) { row.assign(row.size(), char(0x80)); });
}

/// A JPEG whose every corner differs, so any turn or mirror of it shows: red grows
/// to the right, green downwards, and the top-left quarter carries blue.
inline std::string jpeg_pattern_picture(unsigned width, unsigned height)
{
    return jpeg_encoded(width, height, 100, [width, height](unsigned y, std::string& row) {
        for (unsigned x = 0; x < width; ++x) {
            row[x * 3] = char(x * 255 / (width > 1 ? width - 1 : 1));
            row[x * 3 + 1] = char(y * 255 / (height > 1 ? height - 1 : 1));
            row[x * 3 + 2] = char(x < width / 2 && y < height / 2 ? 0xFF : 0);
        }
    });
}

/// An EXIF block (an APP1 payload) whose first directory holds `entries`, each a tag,
/// a type, a count and a value of 16 bits, in either byte order.
struct ExifEntry {
    std::uint16_t tag = 0x0112;
    std::uint16_t type = 3;
    std::uint32_t count = 1;
    std::uint16_t value = 1;
};

inline std::string exif_block(const std::vector<ExifEntry>& entries, bool big_endian = false)
{
    std::string out("Exif\0\0", 6);
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char(value >> (8 * (big_endian ? bytes - 1 - i : i)) & 0xFF);
    };
    out += big_endian ? "MM" : "II";
    put(42, 2);
    put(8, 4);
    put(std::uint32_t(entries.size()), 2);
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.type, 2);
        put(entry.count, 4);
        put(entry.value, 2);
        put(0, 2);
    }
    put(0, 4);
    return out;
}

/// The JPEG with an APP1 segment holding `block` right after its start marker.
inline std::string with_app1(const std::string& jpeg, const std::string& block)
{
    std::size_t length = block.size() + 2;
    return jpeg.substr(0, 2) + "\xff\xe1" + char(length >> 8) + char(length & 0xFF) + block + jpeg.substr(2);
}

/// A JPEG of that stored size whose EXIF orientation tag is `orientation`.
inline std::string turned_jpeg(unsigned width, unsigned height, std::uint16_t orientation, bool big_endian = false)
{
    return with_app1(jpeg_pattern_picture(width, height), exif_block({ ExifEntry { .value = orientation } }, big_endian));
}

/// A one-pixel GIF.
inline std::string gif_picture()
{
    static const unsigned char bytes[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                                           '!', 0xF9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D',
                                           1, 0, ';' };
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline std::string bmp_picture(unsigned width, unsigned height)
{
    std::size_t row = (std::size_t(width) * 3 + 3) / 4 * 4;
    std::size_t size = 54 + row * height;
    std::string bytes(size, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (8 * i) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, std::uint32_t(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, std::uint32_t(row * height));
    return bytes;
}

inline std::string tiff_picture(unsigned width, unsigned height)
{
    auto path = std::filesystem::temp_directory_path() / ("kavelu-test-" + std::to_string(::getpid()) + ".tiff");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::string row(std::size_t(width) * 3, char(0x40));
    for (unsigned y = 0; y < height; ++y)
        TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

/// The signature and the header chunk of a PNG of that size, and nothing else: the
/// size limits read no further.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height)
{
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (auto value : { width, height })
        for (int i = 3; i >= 0; --i)
            bytes += char(value >> (8 * i) & 0xFF);
    bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return bytes;
}

}

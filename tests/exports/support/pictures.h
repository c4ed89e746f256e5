#pragma once

// Small real pictures of every format a Word export stores, made by the same
// libraries that viewers use, and headers alone for the size limits.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

inline std::string jpeg_picture(unsigned width, unsigned height)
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
    jpeg_start_compress(&info, TRUE);
    std::string row(std::size_t(width) * 3, char(0x80));
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = { reinterpret_cast<JSAMPLE*>(row.data()) };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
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

// The EXIF orientation over outside bytes: as an EXIF block, as a JPEG's segments and
// through the picture header. Nothing crashes or reads past the input, the tag read is
// 1 to 8 or nothing, and the header's sides are the frame's, swapped only for a
// quarter turn. The turn of a small picture keeps every pixel.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "assets/jpeg_orientation.h"
#include "conversion/picture_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavelu;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto read = assets::exif_orientation(bytes)) {
        auto value = static_cast<int>(*read);
        if (value < 1 || value > 8)
            std::abort();
    }
    std::string jpeg = "\xff\xd8" + std::string(bytes);
    auto orientation = assets::jpeg_orientation(jpeg);
    if (static_cast<int>(orientation) < 1 || static_cast<int>(orientation) > 8)
        std::abort();
    if (auto header = conversion::read_picture_header(jpeg)) {
        if (header->format != conversion::PictureFormat::Jpeg)
            std::abort();
    }

    if (size < 3)
        return 0;
    std::uint32_t width = 1 + data[0] % 16, height = 1 + data[1] % 16;
    auto turn = static_cast<assets::JpegOrientation>(1 + data[2] % 8);
    assets::RgbaPicture picture { width, height, std::string(std::size_t(width) * height * 4, '\0') };
    for (std::size_t i = 0; i < picture.rgba.size(); ++i)
        picture.rgba[i] = static_cast<char>(i / 4);
    std::string before = picture.rgba;
    auto turned = assets::orient_picture(std::move(picture), turn);
    bool sideways = assets::orientation_swaps_sides(turn);
    if (turned.width != (sideways ? height : width) || turned.height != (sideways ? width : height))
        std::abort();
    std::sort(before.begin(), before.end());
    std::sort(turned.rgba.begin(), turned.rgba.end());
    if (before != turned.rgba)
        std::abort();
    return 0;
}

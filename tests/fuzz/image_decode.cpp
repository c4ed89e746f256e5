// The clipboard picture's decoders over outside bytes: JPEG, GIF and WebP each read
// the same input. None crashes or takes unbounded memory, and whatever one accepts
// comes out as a PNG that decodes to a picture within the pixel limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/png_reader.h"
#include "publish/clipboard_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kavelu::publish::PictureCodec;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto codec : { PictureCodec::Jpeg, PictureCodec::Gif, PictureCodec::Webp }) {
        auto png = kavelu::publish::decode_image_checked(bytes, codec);
        if (!png)
            continue;
        auto picture = kavelu::assets::decode_png_rgba(*png);
        if (!picture || picture->width == 0 || picture->height == 0)
            std::abort();
        if (std::uint64_t(picture->width) * picture->height > kavelu::publish::ClipboardPicturePixels)
            std::abort();
    }
    return 0;
}

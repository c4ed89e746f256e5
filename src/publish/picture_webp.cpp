// WebP through libwebp: the size from the file's header first, then a still picture
// decoded straight into RGBA, or an animation's first frame composed on its canvas
// (the demuxer refuses frames that reach outside the canvas).
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "publish/picture_decoders.h"

namespace kavelu::publish {

namespace {

// The caller passes the size read from the header, and the decoder reports its own. Both must
// agree, because the copy below is sized from the header's numbers and would otherwise run past
// the buffer or cut the picture short.
Result<assets::RgbaPicture> decode_webp_still(std::string_view bytes, std::uint32_t width, std::uint32_t height)
{
    int decoded_width = 0, decoded_height = 0;
    // libwebp allocates this buffer, so it has to go back through WebPFree. A failed decode gives
    // null.
    std::unique_ptr<uint8_t, void (*)(void*)> pixels(
        WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded_width, &decoded_height),
        WebPFree);
    if (!pixels || std::uint32_t(decoded_width) != width || std::uint32_t(decoded_height) != height)
        return fail(Error::invalid("the WebP picture does not decode"));
    // Four bytes a pixel with no padding between rows: 100 by 50 gives 20,000 bytes.
    std::size_t size = std::size_t(width) * height * 4;
    return assets::RgbaPicture { width, height, std::string(reinterpret_cast<const char*>(pixels.get()), size) };
}

struct WebpAnimationDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

Result<assets::RgbaPicture> decode_webp_first_frame(std::string_view bytes)
{
    WebPAnimDecoderOptions options;
    // Init fills in every option, so it must run before the two settings below or it would
    // overwrite them.
    if (!WebPAnimDecoderOptionsInit(&options))
        return fail(Error::invalid("the WebP decoder could not start"));
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // This only points at the caller's bytes, which must stay alive as long as the decoder.
    WebPData data { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() };
    std::unique_ptr<WebPAnimDecoder, WebpAnimationDelete> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder)
        return fail(Error::invalid("the WebP animation does not decode"));
    WebPAnimInfo info {};
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info))
        return fail(Error::invalid("the WebP animation does not decode"));
    // Checked again on the decoder's own canvas size, since the copy below is sized from it and
    // not from the header features the caller checked.
    if (!picture_size_allowed(info.canvas_width, info.canvas_height))
        return fail(picture_pixels_refusal());
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The canvas belongs to the decoder and goes away with it, hence the copy into a string before
    // returning.
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        return fail(Error::invalid("the WebP animation does not decode"));
    std::size_t size = std::size_t(info.canvas_width) * info.canvas_height * 4;
    return assets::RgbaPicture { info.canvas_width, info.canvas_height, std::string(reinterpret_cast<const char*>(canvas), size) };
}

}

Result<assets::RgbaPicture> decode_webp_picture(std::string_view bytes)
{
    WebPBitstreamFeatures features {};
    if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &features) != VP8_STATUS_OK)
        return fail(Error::invalid("the WebP picture does not decode"));
    if (features.width <= 0 || features.height <= 0)
        return fail(Error::invalid("the WebP picture is empty"));
    // Refusing here, before either decoder runs, means an oversized picture costs no pixel memory.
    if (!picture_size_allowed(std::uint64_t(features.width), std::uint64_t(features.height)))
        return fail(picture_pixels_refusal());
    // The simple decoding call does not take animated files, so these go through the animation
    // decoder.
    if (features.has_animation)
        return decode_webp_first_frame(bytes);
    return decode_webp_still(bytes, std::uint32_t(features.width), std::uint32_t(features.height));
}

}

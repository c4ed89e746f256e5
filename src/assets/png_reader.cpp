/*
 * Turns PNG bytes into RGBA by driving one libspng context through its steps: input buffer,
 * header, output size, then pixels into a string of that size. A nonzero code at any step ends the
 * decoding with libspng's message.
 */
#include "assets/png_reader.h"

#include "assets/spng_context.h"

namespace kavelu::assets {

Result<RgbaPicture> decode_png_rgba(std::string_view png)
{
    SpngContext context(spng_ctx_new(0));
    if (!context)
        return fail(Error::invalid("the PNG decoder could not start"));
    if (int code = spng_set_png_buffer(context.get(), png.data(), png.size()))
        return fail(spng_failure(code));
    spng_ihdr header {};
    if (int code = spng_get_ihdr(context.get(), &header))
        return fail(spng_failure(code));
    std::size_t size = 0;
    if (int code = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size))
        return fail(spng_failure(code));
    RgbaPicture picture;
    picture.width = header.width;
    picture.height = header.height;
    picture.rgba.resize(size);
    // SPNG_DECODE_TRNS applies a tRNS chunk, so transparency stored outside the pixels reaches the
    // alpha bytes.
    if (int code = spng_decode_image(context.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return fail(spng_failure(code));
    return picture;
}

}

/*
 * Compresses raw RGBA pixels into a PNG held in memory, and recognises PNG data by its first
 * bytes. The options go into the libspng context before the header, and the header before the
 * pixels; the finished bytes are then copied out into a string.
 */
#include "assets/png_writer.h"

#include <cstdlib>
#include <memory>

#include <zlib.h>

#include "assets/spng_context.h"

namespace kavelu::assets {

namespace {

constexpr std::string_view PngSignature = "\x89PNG\r\n\x1a\n";

}

Result<std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height, std::string_view rgba,
                                    RowFilter filter)
{
    // Widening `width` first makes the product a std::size_t one: 40000 × 40000 × 4 is 6400000000,
    // more than 32 bits hold.
    std::size_t length = std::size_t(width) * height * 4;
    if (rgba.size() < length)
        return fail(Error::invalid("the picture has fewer pixels than its size"));
    SpngContext context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context)
        return fail(Error::invalid("the PNG encoder could not start"));
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Quick single-pass compression: the wait matters more than the size.
    spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    if (filter == RowFilter::Sub) {
        spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    } else {
        // Z_FILTERED tunes DEFLATE for the small, scattered values that row filters leave.
        spng_set_option(context.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_FILTERED);
        spng_set_option(context.get(), SPNG_FILTER_CHOICE,
                        SPNG_FILTER_CHOICE_UP | SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_AVG
                            | SPNG_FILTER_CHOICE_PAETH);
    }
    spng_ihdr header {};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int code = spng_set_ihdr(context.get(), &header))
        return fail(spng_failure(code));
    if (int code = spng_encode_image(context.get(), rgba.data(), length, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
        return fail(spng_failure(code));
    std::size_t size = 0;
    int code = 0;
    // The buffer passes to the caller here, so it has to be released with std::free once copied.
    void* buffer = spng_get_png_buffer(context.get(), &size, &code);
    if (!buffer)
        return fail(spng_failure(code));
    std::string png(static_cast<const char*>(buffer), size);
    std::free(buffer);
    return png;
}

bool has_png_signature(std::string_view bytes)
{
    // substr stops at the end of the input, so bytes shorter than the signature compare unequal.
    return bytes.substr(0, PngSignature.size()) == PngSignature;
}

}

#include "assets/clipboard_image.h"

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>
#include <spng.h>
#include <zlib.h>

#include "assets/asset_store.h"
#include "documents/open_documents.h"
#include "records/tagged_inputs.h"
#include "text/base64.h"

namespace kavelu::assets {

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

Error encoder_failure(int code)
{
    return Error::invalid(spng_strerror(code));
}

}

Result<void> check_clipboard_picture(std::uint32_t width, std::uint32_t height, std::size_t pixel_bytes)
{
    std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels > ClipboardPixelLimit) {
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_label("subject", "backend.imagePixels")
                                         .message_with_str("limit", "33,554,432")));
    }
    if (pixel_bytes < pixels * 4)
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.clipboard")));
    return {};
}

Result<std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height, std::string_view pixels)
{
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context)
        return fail(Error::invalid("the PNG encoder could not start"));
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Quick single-pass compression over rows filtered for it; the size of a pasted
    // screen matters less than the wait.
    spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(context.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_FILTERED);
    spng_set_option(context.get(), SPNG_FILTER_CHOICE,
                    SPNG_FILTER_CHOICE_UP | SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_AVG | SPNG_FILTER_CHOICE_PAETH);
    spng_ihdr header {};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int code = spng_set_ihdr(context.get(), &header))
        return fail(encoder_failure(code));
    std::size_t length = std::size_t(width) * height * 4;
    if (pixels.size() < length)
        return fail(Error::invalid("the picture has fewer pixels than its size"));
    if (int code = spng_encode_image(context.get(), pixels.data(), length, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
        return fail(encoder_failure(code));
    std::size_t size = 0;
    int code = 0;
    void* buffer = spng_get_png_buffer(context.get(), &size, &code);
    if (!buffer)
        return fail(encoder_failure(code));
    std::string png(static_cast<const char*>(buffer), size);
    std::free(buffer);
    return png;
}

Result<nlohmann::json> paste_clipboard_image(Engine& engine, const std::string& id, std::uint32_t width,
                                             std::uint32_t height, std::string pixels)
{
    auto png = TRY(encode_rgba_png(width, height, pixels));
    pixels.clear();
    pixels.shrink_to_fit();
    records::AssetInput input;
    input.kind = records::AssetInput::Kind::Bytes;
    input.name = std::string(ClipboardPictureName);
    input.base64 = text::base64_encode(png);
    auto handle = TRY(filesystem::find_document(engine, id));
    std::lock_guard guard(handle->lock);
    auto asset = TRY(import_asset(engine, handle->document, input));
    return write_image_asset(asset);
}

}

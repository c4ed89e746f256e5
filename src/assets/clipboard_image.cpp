#include "assets/clipboard_image.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "assets/asset_store.h"
#include "assets/png_writer.h"
#include "assets/spng_context.h"
#include "documents/open_documents.h"
#include "records/tagged_inputs.h"
#include "text/base64.h"

namespace kavelu::assets {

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

Result<void> check_clipboard_png(std::string_view png)
{
    // No chunk or cache of chunks larger than this: a picture's metadata is small.
    constexpr std::size_t ChunkLimit = 64u * 1024 * 1024;
    SpngContext context(spng_ctx_new(0));
    if (!context)
        return fail(Error::invalid("the PNG decoder could not start"));
    if (int code = spng_set_chunk_limits(context.get(), ChunkLimit, ChunkLimit))
        return fail(spng_failure(code));
    if (int code = spng_set_png_buffer(context.get(), png.data(), png.size()))
        return fail(spng_failure(code));
    spng_ihdr header {};
    if (int code = spng_get_ihdr(context.get(), &header))
        return fail(spng_failure(code));
    TRY(check_clipboard_picture(header.width, header.height, std::size_t(-1)));
    std::size_t size = 0;
    if (int code = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size))
        return fail(spng_failure(code));
    if (size > ClipboardDecodeMemory)
        return fail(Error::invalid("the PNG picture needs more than 512 MiB to decode"));
    // Decoding the whole picture proves every row and checksum before the clipboard
    // is taken, so a broken file never replaces what the clipboard holds.
    std::string pixels(size, '\0');
    if (int code = spng_decode_image(context.get(), pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return fail(spng_failure(code));
    return {};
}

Result<nlohmann::json> paste_clipboard_image(Engine& engine, const std::string& id, std::uint32_t width,
                                             std::uint32_t height, std::string pixels)
{
    auto png = TRY(encode_rgba_png(width, height, pixels, RowFilter::Adaptive));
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

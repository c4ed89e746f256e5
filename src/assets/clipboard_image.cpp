/*
 * Bounds pictures crossing the clipboard and turns pasted raw pixels into a stored asset. The two
 * checks touch no document; the paste job encodes first, then finds and locks the document, and
 * hands the PNG on as base64 in an ordinary asset input. That job repeats neither check, so the
 * pixel check belongs before it.
 */
#include "assets/clipboard_image.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "assets/asset_store.h"
#include "assets/png_writer.h"
#include "documents/open_documents.h"
#include "records/tagged_inputs.h"
#include "text/base64.h"

namespace kavelu::assets {

namespace {

Error too_many_pixels()
{
    // The limit's text is written out by hand and has to change together with ClipboardPixelLimit.
    return Error::localized(LocalizedMessage("backend.limit")
                                .message_with_label("subject", "backend.imagePixels")
                                .message_with_str("limit", "33,554,432"));
}

}

Result<void> check_clipboard_picture(std::uint32_t width, std::uint32_t height, std::size_t pixel_bytes)
{
    std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels > ClipboardPixelLimit)
        return fail(too_many_pixels());
    // The limit check above keeps this product small: at most 33,554,432 × 4 = 134,217,728, so it
    // cannot wrap.
    if (pixel_bytes < pixels * 4)
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.clipboard")));
    return {};
}

Result<void> check_clipboard_png(std::string_view png)
{
    // Signature, then the first chunk's length and type, then width and height, big-endian.
    constexpr std::string_view Signature = "\x89PNG\r\n\x1a\n";
    // Width starts at byte 16 and height at 20, so 24 bytes hold both.
    constexpr std::size_t HeaderEnd = 8 + 4 + 4 + 8;
    // What is no PNG header is left for the decoder to refuse in its own words.
    if (png.size() < HeaderEnd || png.substr(0, Signature.size()) != Signature || png.substr(12, 4) != "IHDR")
        return {};
    auto word_at = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(png[at + i]);
        return value;
    };
    if (std::uint64_t(word_at(16)) * word_at(20) > ClipboardPixelLimit)
        return fail(too_many_pixels());
    return {};
}

Result<nlohmann::json> paste_clipboard_image(Engine& engine, const std::string& id, std::uint32_t width,
                                             std::uint32_t height, std::string pixels)
{
    auto png = TRY(encode_rgba_png(width, height, pixels, RowFilter::Adaptive));
    // The raw pixels can take 134 MB; they are released before the base64 copy is built.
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

#include "assets/clipboard_image.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "assets/asset_store.h"
#include "assets/png_writer.h"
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

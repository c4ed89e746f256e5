/*
 * Turns a picture's address into PNG bytes in three steps: get the bytes from a `data:` URL or a
 * local file, tell the format from those bytes, then decode and encode them again unless they are
 * PNG already. A refusal at any step goes straight back to the caller as a localized error or the
 * decoder's own. The byte limits apply to what is read; the pixel limit belongs to decoding, so
 * PNG is passed on without it.
 */
#include "publish/clipboard_image.h"

#include "assets/image_reader.h"
#include "assets/png_writer.h"
#include "documents/image_path.h"
#include "publish/article.h"
#include "publish/picture_decoders.h"
#include "text/base64.h"

namespace kavelu::publish {

namespace {

Error clipboard_picture_data_refusal()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.imageData"));
}

Error clipboard_picture_size_refusal()
{
    return Error::localized(LocalizedMessage("ui.imageLimit"));
}

constexpr std::string_view DataImagePrefix = "data:image/";
constexpr std::string_view Base64Marker = ";base64,";

Result<std::string> clipboard_picture_bytes(Engine& engine, const filesystem::Document& document, std::string_view src)
{
    // A `data:` URL of another kind, such as "data:text/plain,a", does not enter here and is
    // handled as an ordinary address below.
    if (src.size() > 10 && src.starts_with(DataImagePrefix)) {
        auto marker = src.find(Base64Marker, DataImagePrefix.size());
        if (marker == std::string_view::npos)
            return fail(clipboard_picture_data_refusal());
        auto payload = src.substr(marker + Base64Marker.size());
        // Measured on the encoded text, so an oversized payload is refused before memory is spent
        // on decoding it.
        if (payload.size() > ClipboardPictureBase64)
            return fail(clipboard_picture_size_refusal());
        auto decoded = text::base64_decode(payload);
        if (!decoded)
            return fail(clipboard_picture_data_refusal());
        return std::move(*decoded);
    }
    // Remote pictures are never fetched, whatever the scheme.
    if (src.find("://") != std::string_view::npos)
        return fail(clipboard_picture_data_refusal());
    auto path = TRY(assets::resolve_cited_file(engine, document, src));
    auto bytes = TRY(assets::read_regular_file(path, ClipboardPictureBytes));
    if (bytes.size() > ClipboardPictureBytes)
        return fail(clipboard_picture_size_refusal());
    return bytes;
}

}

Error picture_pixels_refusal()
{
    // The number in the message is written out by hand and has to follow `ClipboardPicturePixels`.
    return Error::localized(LocalizedMessage("backend.limit")
                                .message_with_label("subject", "backend.imagePixels")
                                .message_with_str("limit", "33,554,432"));
}

// 8192 × 4096 is exactly 33,554,432 pixels and passes; 8192 × 4097 does not. The factors are
// tested first, so `&&` stops before multiplying when one is too large.
bool picture_size_allowed(std::uint64_t width, std::uint64_t height)
{
    // Both factors fit 32 bits for every format here, so the product cannot overflow.
    return width <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu && width * height <= ClipboardPicturePixels;
}

Result<std::string> decode_image_checked(std::string_view bytes, PictureCodec codec)
{
    assets::RgbaPicture picture;
    switch (codec) {
    case PictureCodec::Jpeg:
        picture = TRY(decode_jpeg_picture(bytes));
        break;
    case PictureCodec::Gif:
        picture = TRY(decode_gif_picture(bytes));
        break;
    case PictureCodec::Webp:
        picture = TRY(decode_webp_picture(bytes));
        break;
    }
    return assets::encode_rgba_png(picture.width, picture.height, picture.rgba, assets::RowFilter::Adaptive);
}

Result<std::string> clipboard_image_png(Engine& engine, const filesystem::Document& document, std::string_view src)
{
    auto bytes = TRY(clipboard_picture_bytes(engine, document, src));
    // The bytes decide, not the label in the URL: JPEG data under "data:image/png" is converted.
    // For an unknown type `mime` is empty, equals none of the names and falls through to the
    // refusal.
    auto mime = sniff_image_mime(bytes);
    if (mime == "image/png")
        return bytes;
    if (mime == "image/jpeg")
        return decode_image_checked(bytes, PictureCodec::Jpeg);
    if (mime == "image/gif")
        return decode_image_checked(bytes, PictureCodec::Gif);
    if (mime == "image/webp")
        return decode_image_checked(bytes, PictureCodec::Webp);
    return fail(Error::localized(LocalizedMessage("backend.imageFormats")));
}

}

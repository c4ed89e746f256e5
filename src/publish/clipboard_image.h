#pragma once

// The picture a document cites, as PNG for the clipboard: the publish strip's buttons
// ask for each picture the writer pastes by hand, one at a time.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "documents/document.h"
#include "engine.h"

namespace kavelu::publish {

/// The formats converted into PNG; PNG itself is answered as it is.
enum class PictureCodec { Jpeg, Gif, Webp };

/// The most pixels a converted picture may have (width × height).
inline constexpr std::uint64_t ClipboardPicturePixels = 33554432;
/// The most bytes of a picture read from a file or a `data:` URL.
inline constexpr std::size_t ClipboardPictureBytes = 33554432;
/// The most Base64 characters of a `data:` URL's payload (the form of that many bytes).
inline constexpr std::size_t ClipboardPictureBase64 = 44739242;
/// The most memory a decoder may take for its work, in bytes.
inline constexpr std::size_t PictureDecoderMemory = 512u * 1024 * 1024;

/// Decodes a JPEG (turned upright by its EXIF orientation), GIF or WebP picture and
/// encodes it as 8-bit RGBA PNG. The size is read first and a picture over 33,554,432 pixels is "backend.limit" (subject
/// "backend.imagePixels") before anything is decoded. For a GIF that holds for every
/// frame: each frame's descriptor is read and checked (a frame past the limit is
/// refused, one reaching outside the screen is clipped to it) before the first frame
/// is decoded onto the screen, which is the picture. An animated WebP gives its first
/// frame. A decoder's or the encoder's refusal is `Invalid` with its message.
Result<std::string> decode_image_checked(std::string_view bytes, PictureCodec codec);

/// The PNG of the picture `src` names in the document: a "data:image/…;base64," URL
/// is decoded, an address with "://" is refused (nothing remote is fetched), anything
/// else is a file of the document's folders (`resolve_cited_file`: one elsewhere is
/// "backend.invalid", subject "backend.path"). PNG comes back byte for byte; JPEG, GIF
/// and WebP are converted; any other content is "backend.imageFormats". More than
/// 32 MiB of picture is "ui.imageLimit".
Result<std::string> clipboard_image_png(Engine& engine, const filesystem::Document& document, std::string_view src);

}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "engine.h"

namespace kavelu::assets {

/// The most pixels a clipboard picture may have (8,192 × 4,096).
inline constexpr std::uint64_t ClipboardPixelLimit = 33554432;

/// The name a pasted picture is stored under.
inline constexpr std::string_view ClipboardPictureName = "截图.png";

/// The checks a clipboard picture passes before it is encoded: at most
/// 33,554,432 pixels ("backend.limit"), and at least width × height × 4 bytes of
/// RGBA pixels ("backend.invalid" with subject "backend.clipboard").
Result<void> check_clipboard_picture(std::uint32_t width, std::uint32_t height, std::size_t pixel_bytes);

/// The check PNG bytes from the page pass before they go on the clipboard: at most
/// 33,554,432 pixels by their image header ("backend.limit"), so a picture too large
/// is refused before anything decodes it. Bytes with no PNG header pass, for the
/// decoder to refuse.
Result<void> check_clipboard_png(std::string_view png);

/// The job of a clipboard paste: the first width × height × 4 bytes of `pixels` as a
/// PNG, stored in the document's asset folder like a pasted picture file; the stored
/// picture as {"src", "name"}. The document is locked only while it is stored.
Result<nlohmann::json> paste_clipboard_image(Engine& engine, const std::string& id, std::uint32_t width,
                                             std::uint32_t height, std::string pixels);

}

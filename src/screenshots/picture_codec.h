#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::screenshots {

/// Standard base64 (RFC 4648) with "=" padding and no line breaks.
std::string encode_base64(std::string_view bytes);
/// Decodes standard base64 with a canonical ending ("=" filling the last group, no
/// stray bits); nothing for any other text.
std::optional<std::string> decode_base64(std::string_view text);

/// Whether the bytes begin with the PNG signature.
bool has_png_signature(std::string_view bytes);

/// Encodes an RGBA picture (rows top to bottom, width × 4 bytes each) as PNG: 8-bit
/// RGBA, no interlace, every row with the Sub filter, fast DEFLATE, no ancillary chunk.
/// `Io` with the encoder's text on failure, `Invalid` when the size does not match.
Result<std::string> encode_capture_png(std::string_view rgba, std::uint32_t width, std::uint32_t height);

}

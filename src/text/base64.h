#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavelu::text {

/// Standard Base64 (the "+" and "/" alphabet, "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

/// Appends the Base64 form of `bytes` to `out`.
void base64_append(std::string& out, std::string_view bytes);

/// The bytes of canonical standard Base64: a length that is a multiple of 4, padding
/// only at the end, no white space, and no bits set past the last byte. Nothing for
/// any other text.
std::optional<std::string> base64_decode(std::string_view text);

}

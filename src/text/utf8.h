#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavelu::text {

/// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

/// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD
/// (the replacement the WHATWG decoder and most systems make).
std::string utf8_lossy(std::string_view bytes);

/// Length of the well-formed sequence starting at `bytes[at]`, or 0 when the
/// bytes there do not start one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

}

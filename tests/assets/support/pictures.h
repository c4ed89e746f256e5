#pragma once

#include <string>

namespace kavelu::testing {

/// Bytes that pass as a PNG: the signature and a header declaring one pixel (which
/// a picture must have to be shown), then anything.
inline const std::string Png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33) + "picture bytes";

}

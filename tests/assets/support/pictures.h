#pragma once

#include <string>

namespace kavelu::testing {

/// Bytes that pass as a PNG: the signature, then anything.
inline const std::string Png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";

}

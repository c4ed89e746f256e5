#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kavelu::assets {

/// The picture formats the program takes, known by their first bytes only.
struct ImageKind {
    std::string_view extension;
    std::string_view mime;
};

/// The bytes that decide a picture's kind: no signature needs more.
inline constexpr std::size_t SignatureBytes = 12;

/// PNG, JPEG, GIF or WebP by the first bytes (tested in that order), or nothing.
std::optional<ImageKind> image_kind(std::string_view first_bytes);

}

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "documents/document.h"
#include "engine.h"

namespace kavelu::assets {

/// The most bytes a picture may have, read from a file or taken in.
inline constexpr std::size_t ImageByteLimit = 8388608;

/// At most `limit` + 1 bytes of a regular file, opened without blocking (links are
/// followed), so that a FIFO or a device is refused at once rather than waited on.
/// Failures to open or read are `Io` with the system's text.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit);

/// A picture file's bytes. The file is opened without blocking (links are followed)
/// and must be a regular file, so a FIFO or a device is refused at once; its first
/// bytes must be a PNG, JPEG, GIF or WebP signature ("backend.imageFormats") before
/// the rest is read; more than 8 MiB gives "ui.imageLimit". Failures to open or read
/// are `Io` with the system's text.
Result<std::string> read_image_file(const std::filesystem::path& path);

/// The picture at `path` as a `data:` URL. A relative path is taken against the
/// folder of the file `base`; without a base it is "backend.relativeImages". A picture
/// whose header declares more than 40,000,000 pixels (or none) is refused before it
/// is served, as `check_picture_pixels` says.
Result<std::string> image_to_data_url(const std::optional<std::filesystem::path>& base, std::string_view path);

/// The picture a reference of the document names, as a `data:` URL. The caller holds
/// the document's lock.
Result<std::string> load_image(Engine& engine, const filesystem::Document& document, std::string_view src);

}

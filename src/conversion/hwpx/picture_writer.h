#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/result.h"
#include "conversion/hwpx/writer_context.h"

namespace kavelu::conversion {

/// Appends one picture run of character property `char_pr`: the picture inline,
/// shrunk into 520 × 600 pixels and the text width, its file embedded once per
/// source. A picture the export has no bytes for, or whose header names no known
/// picture, is written as its alternative text in brackets. A zero side or more than
/// 40,000,000 pixels fails with "backend.limit" (subject "backend.imagePixels").
Result<void> hwpx_picture(HwpxWriterContext& writer, const ModelNode& image, std::uint64_t char_pr, std::string& out);

/// The display size in HWPUNIT (75 a pixel) of a picture of that many pixels: shrunk
/// into 520 × 600 pixels, never enlarged, at most `text_width` wide.
std::pair<std::int32_t, std::int32_t> hwpx_picture_size(std::uint32_t width, std::uint32_t height, std::int32_t text_width);

/// The file name of a stored picture under "BinData/": "image" and its number, a dot
/// and its own extension ("png", "jpg", "gif", "bmp"); the part before the dot is the
/// id pictures refer to.
std::string hwpx_binary_file_name(const PackagePicture& picture);

}

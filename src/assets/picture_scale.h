#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "assets/png_reader.h"
#include "base/result.h"

namespace kavelu::assets {

/// The picture made `width` pixels wide (and as tall as keeps its shape, at least one
/// pixel), each new pixel the average of the old ones it covers, colours weighed by
/// their opacity so a transparent pixel's colour never bleeds in. A picture that is
/// already no wider comes back as it is.
RgbaPicture shrink_to_width(const RgbaPicture& picture, std::uint32_t width);

/// A PNG no wider than `width` pixels: the bytes as they are when they already fit,
/// else the picture shrunk (`shrink_to_width`) and written anew. Fails as the decoder
/// or the encoder does.
Result<std::string> png_within_width(std::string_view png, std::uint32_t width);

}

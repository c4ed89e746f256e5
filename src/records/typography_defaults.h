#pragma once

#include <cstdint>

namespace kavelu::records {

/// The typography choices a fresh settings record starts with, which exports and
/// publishing also start from when a request leaves them out.
inline constexpr std::uint8_t DefaultSpacing = 2;
inline constexpr bool DefaultHeadingRules = false;
inline constexpr bool DefaultInvertedMarks = true;

}

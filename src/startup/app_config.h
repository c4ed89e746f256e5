#pragma once

#include <string_view>

#include "platform/shell_config.h"
#include "product_version.h"

namespace kavelu::startup {

inline constexpr std::string_view ProductName = "Kavelu";
/// The program's version, from the top of the tree's VERSION file (cmake/Version.cmake).
inline constexpr std::string_view ProductVersion = BuildProductVersion;

/// Builds the configuration (run on its own thread with a large stack at start-up).
platform::AppConfig build_app_config();

}

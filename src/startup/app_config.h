#pragma once

#include <string_view>

#include "platform/shell_config.h"

namespace kavelu::startup {

inline constexpr std::string_view ProductName = "Kavelu";
inline constexpr std::string_view ProductVersion = "0.5.1";

/// Builds the configuration (run on its own thread with a large stack at start-up).
platform::AppConfig build_app_config();

}

#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace kavelu::requests {

/// Parses the JSON text of a command's arguments as the page sent it. An object that
/// names a member twice keeps the later value; members are held in byte order of
/// their names. A text that does not parse is an `Invalid` error with its position.
Result<nlohmann::json> parse_arguments_json(std::string_view text);

}

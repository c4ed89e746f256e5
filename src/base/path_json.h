#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kavelu {

/// Why a path has no JSON form: the system gave bytes that are not UTF-8.
inline constexpr std::string_view PathNotUtf8 = "path contains invalid UTF-8 characters";

/// A path as a JSON text; `Invalid` with `PathNotUtf8` when its bytes are not UTF-8.
Result<nlohmann::json> write_path_json(std::string_view path);

/// Paths as a JSON array of texts, in order; the first that is not UTF-8 fails the
/// whole list as `write_path_json` does.
Result<nlohmann::json> write_path_list(const std::vector<std::string>& paths);

}

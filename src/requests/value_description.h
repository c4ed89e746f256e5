#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavelu::requests {

/// How a decoding failure names the JSON value it found: "unit value",
/// "boolean `true`", "integer `-3`", "floating point `2.0`", "string \"a\"",
/// "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);

/// "invalid type: {found}, expected {expected}".
std::string invalid_type(const nlohmann::json& found, std::string_view expected);

}

#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/json_failure.h"

namespace kavelu::database {

/// Reads one stored JSON text whole: a syntax error carries its line and column,
/// a key given twice in one object is refused ("duplicate field"), and only white
/// space may follow the value. Object members keep their written order.
std::expected<nlohmann::ordered_json, json::Failure> parse_stored_json(std::string_view text);

/// Compact JSON text of a value, members in their declared order; text that is not
/// valid UTF-8 is written with U+FFFD.
std::string write_compact(const nlohmann::ordered_json& value);

/// Short descriptions of a JSON value for reader messages: `integer `5``,
/// `string "x"`, `a sequence`, `a map`, `null`…
std::string describe_json_value(const nlohmann::ordered_json& value);

using JsonReadResult = std::expected<void, json::Failure>;

/// Readers of one member value, with the messages of the record readers.
std::expected<std::uint64_t, json::Failure> read_u64(const nlohmann::ordered_json& value);
std::expected<std::int64_t, json::Failure> read_i64(const nlohmann::ordered_json& value);
std::expected<std::string, json::Failure> read_string(const nlohmann::ordered_json& value);
std::expected<bool, json::Failure> read_bool(const nlohmann::ordered_json& value);

json::Failure invalid_type(const nlohmann::ordered_json& value, std::string_view expected);
json::Failure missing_field(std::string_view key);

}

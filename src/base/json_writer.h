#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavelu::json {

/// Compact JSON text of a value whose objects keep their keys in byte order (replies).
std::string write_json(const nlohmann::json& value);
/// Compact JSON text of a value whose objects keep their declared order (stored records).
std::string write_json(const nlohmann::ordered_json& value);
void append_json(const nlohmann::json& value, std::string& out);
void append_json(const nlohmann::ordered_json& value, std::string& out);

/// Appends `text` as a JSON string: only `"`, `\` and control characters are escaped
/// (\b \f \n \r \t as such, the others as \u00XX); bytes that are not UTF-8 become
/// U+FFFD, so writing never fails.
void append_json_string(std::string_view text, std::string& out);

/// The shortest text that reads back as exactly `value`, as the writer puts numbers:
/// "1.0", "0.001", "1e20", "1.5e-7". Not finite values have no JSON form; the writer
/// puts null for them.
void append_json_float(double value, std::string& out);

}

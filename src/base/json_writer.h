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

/// Which characters a written string escapes besides `"` and `\`.
enum class StringEscapes {
    /// C0 control characters: JSON's own rule.
    Json,
    /// C0, DEL and C1 (U+0080 to U+009F): a string that YAML and TOML read too, as
    /// both take JSON's escapes but not every control character raw.
    AllControls,
};

/// Appends `text` as a double-quoted JSON string: `"`, `\` and the control characters of
/// `escapes` are escaped (\b \f \n \r \t as such, the others as \u00XX); bytes that are
/// not UTF-8 become U+FFFD, so writing never fails.
void append_json_string(std::string_view text, std::string& out, StringEscapes escapes = StringEscapes::Json);

/// As `append_json_string` with JSON's escapes, for text known to be well-formed UTF-8:
/// it is not checked again.
void append_json_utf8_string(std::string_view utf8, std::string& out);

/// The shortest text that reads back as exactly `value`, as the writer puts numbers:
/// "1.0", "0.001", "1e20", "1.5e-7". Not finite values have no JSON form; the writer
/// puts null for them.
void append_json_float(double value, std::string& out);

}

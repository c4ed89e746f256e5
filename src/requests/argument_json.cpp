/*
 * Parses a command's argument text and converts a parse failure into the project's own error.
 */
#include "requests/argument_json.h"

#include "base/json_reader.h"

namespace kavelu::requests {

Result<nlohmann::json> parse_arguments_json(std::string_view text)
{
    auto value = json::parse_value(text);
    if (!value)
        return fail(json_error_to_invalid(std::move(value.error())));
    return std::move(*value);
}

}

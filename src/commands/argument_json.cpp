/*
 * Parses argument text into a JSON value and turns a parse error into an engine error.
 */
#include "commands/argument_json.h"

#include "records/json_reader.h"

namespace kavelu::commands {

Result<nlohmann::json> parse_arguments_json(std::string_view text)
{
    auto value = json::parse_value(text);
    if (!value)
        return fail(json_error_to_invalid(std::move(value.error())));
    return std::move(*value);
}

}

#include "commands/argument_json.h"

namespace kavelu::commands {

Result<nlohmann::json> parse_arguments_json(std::string_view text)
{
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        return fail(Error::invalid(error.what()));
    }
}

}

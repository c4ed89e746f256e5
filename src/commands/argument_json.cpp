#include "commands/argument_json.h"

namespace kavelu::commands {

Result<nlohmann::json> parse_arguments_json(std::string_view text)
{
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // Parse errors and numbers beyond what a double holds alike.
        return fail(Error::invalid(error.what()));
    }
}

}

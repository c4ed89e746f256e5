/*
 * Answers the template list request with a JSON array describing the built-in templates.
 */
#include "conversion/template_requests.h"

#include <nlohmann/json.hpp>

#include "conversion/template/builtin_templates.h"

namespace kavelu::conversion {

Result<nlohmann::json> run_export_templates(const RequestPayload&, Engine&, const std::string&)
{
    // Starting from an explicit array makes an empty list [] instead of null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& t : list_export_templates())
        list.push_back({ { "id", t.id }, { "lang", t.lang }, { "name", t.name }, { "standard", t.standard } });
    return list;
}

}

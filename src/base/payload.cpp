/*
 * Joins a split payload back into one JSON value by copying, so the payload can be read again; an
 * empty one gives `{}` or `[]`.
 */
#include "base/payload.h"

namespace kavelu {

nlohmann::json payload_value(const RequestPayload& payload)
{
    if (payload.form == RequestPayload::Form::Array) {
        nlohmann::json value = nlohmann::json::array();
        for (const auto& element : payload.elements)
            value.push_back(element);
        return value;
    }
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [key, member] : payload.members)
        value[key] = member;
    return value;
}

}

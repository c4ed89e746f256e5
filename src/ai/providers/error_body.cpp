/*
 * Boils a provider's JSON error body down to one searchable line of text, and wraps a status and
 * reason into an error. The classifiers search that line for known words.
 */
#include "ai/providers/error_body.h"

#include <nlohmann/json.hpp>

#include "base/json_reader.h"

namespace kavelu::ai {

namespace {

// Skips values that are not strings and lowers only A to Z, leaving other bytes alone.
void collect(const nlohmann::json& value, std::string& out)
{
    if (!value.is_string())
        return;
    if (!out.empty())
        out.push_back(' ');
    for (char c : value.get_ref<const std::string&>())
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

}

std::string parse_ai_error_body(std::string_view body)
{
    auto parsed = json::parse_value(body);
    if (!parsed)
        return {};
    const nlohmann::json* root = &*parsed;
    // Some replies wrap the error in an array; its first element is then used.
    if (root->is_array() && !root->empty())
        root = &(*root)[0];
    // Without an "error" member the root itself is taken for the error object.
    const nlohmann::json* error = root;
    if (root->is_object()) {
        if (auto found = root->find("error"); found != root->end())
            error = &*found;
    }
    if (!error->is_object())
        return {};
    std::string text;
    // The order is fixed: a numeric code 429, the status "NOT_FOUND" and the message "No model"
    // give "not_found no model".
    for (const char* key : { "code", "type", "status" }) {
        if (auto found = error->find(key); found != error->end())
            collect(*found, text);
    }
    if (auto details = error->find("details"); details != error->end() && details->is_array()) {
        for (const auto& element : *details) {
            if (!element.is_object())
                continue;
            if (auto reason = element.find("reason"); reason != element.end())
                collect(*reason, text);
        }
    }
    if (auto message = error->find("message"); message != error->end())
        collect(*message, text);
    return text;
}

Error ai_http_error(std::uint16_t status, std::string_view reason)
{
    return Error::localized(LocalizedMessage("backend.aiHttp")
                                .message_with_str("status", std::to_string(status))
                                .message_with_label("reason", reason));
}

}

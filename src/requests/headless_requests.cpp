#include "requests/headless_requests.h"

#include "base/error_json.h"
#include "requests/dispatch.h"
#include "requests/request.h"

namespace kavelu::requests {

namespace {

constexpr std::string_view RefusalPrefix = "invalid args `request` for command `request`: ";

nlohmann::json rejected(std::string_view text)
{
    return { { "rejected", std::string(RefusalPrefix) + std::string(text) } };
}

}

nlohmann::json answer_request(Engine& engine, const std::string& label, nlohmann::json request)
{
    auto decoded = decode_request(std::move(request));
    if (!decoded)
        return rejected(decoded.error());
    auto reply = dispatch_request(std::move(*decoded), engine, label);
    if (!reply)
        return { { "error", error_to_json(reply.error()) } };
    return std::move(*reply);
}

nlohmann::json answer_request_line(Engine& engine, std::string_view line)
{
    nlohmann::json value = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return rejected("the line is not a JSON object");
    if (!value.contains("request"))
        return rejected("command request missing required key request");
    std::string label = "main";
    if (auto window = value.find("window"); window != value.end() && window->is_string())
        label = window->get<std::string>();
    return answer_request(engine, label, std::move(value["request"]));
}

}

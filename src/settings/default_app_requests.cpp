/*
 * Answers three requests about the desktop's default application, one that asks and two that
 * claim, through a single helper whose optional kind decides between the two. All three replies
 * have the same four keys, so the window can read the answer to a claim as it reads a plain query.
 */
#include "settings/default_app_requests.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "platform/default_apps.h"

namespace kavelu::settings {

namespace {

nlohmann::json write_default_app_status(const platform::DefaultAppStatus& status)
{
    // Each inner pair starts with a string, so the JSON library makes an object of the list and
    // not an array.
    return {
        { "isDefault", status.is_default },
        { "refused", status.refused },
        { "supported", status.supported },
        { "textDefault", status.text_default },
    };
}

// An engine without the desktop (tests, a headless run) can neither tell nor claim.
platform::DefaultAppStatus status_of(Engine& engine, std::optional<platform::DefaultAppKind> claim)
{
    if (!engine.default_apps)
        return {};
    if (claim)
        return engine.default_apps->claim(*claim);
    return engine.default_apps->status();
}

}

Result<nlohmann::json> run_default_app(const RequestPayload&, Engine& engine, const std::string&)
{
    return write_default_app_status(status_of(engine, std::nullopt));
}

Result<nlohmann::json> run_set_default_app(const RequestPayload&, Engine& engine, const std::string&)
{
    return write_default_app_status(status_of(engine, platform::DefaultAppKind::Markdown));
}

Result<nlohmann::json> run_set_text_default_app(const RequestPayload&, Engine& engine, const std::string&)
{
    return write_default_app_status(status_of(engine, platform::DefaultAppKind::Text));
}

}

/*
 * Answers the three default-application requests with a JSON status of the same four members. The
 * two set requests differ from the query only in passing a kind to claim.
 */
#include "commands/default_app_dispatch.h"

#include "platform/default_apps.h"

namespace kavelu::commands {

namespace {

// The list holds only pairs that start with a string, which nlohmann::json builds as an object and
// not as an array.
nlohmann::json write_default_app_status(const platform::DefaultAppStatus& status)
{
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
    // A claim gets the default status here too, not an error.
    if (!engine.default_apps)
        return {};
    if (claim)
        return engine.default_apps->claim(*claim);
    return engine.default_apps->status();
}

}

std::optional<Result<nlohmann::json>> dispatch_default_app_request(const Request& request, Engine& engine)
{
    switch (request.kind) {
    case RequestKind::DefaultApp:
        return write_default_app_status(status_of(engine, std::nullopt));
    case RequestKind::SetDefaultApp:
        return write_default_app_status(status_of(engine, platform::DefaultAppKind::Markdown));
    case RequestKind::SetTextDefaultApp:
        return write_default_app_status(status_of(engine, platform::DefaultAppKind::Text));
    default:
        // Tells dispatch_engine_request to offer the request to the next group.
        return std::nullopt;
    }
}

}

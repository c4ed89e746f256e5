/*
 * Picks, by request kind, the record type that an AI request's payload is checked against. A kind
 * from another group gives nullopt, which is neither a pass nor a failure, so the caller can go on
 * to the next group's check.
 */
#include "commands/ai_payloads.h"

namespace kavelu::commands {

PayloadCheck check_ai_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::ConfigureAi:
        return check_payload_as<ConfigureAiRequest>(request);
    case RequestKind::ConfigureAiActions:
        return check_payload_as<ConfigureAiActionsRequest>(request);
    case RequestKind::StartAi:
        return check_payload_as<StartAiRequest>(request);
    case RequestKind::AiUpdate:
        return check_payload_as<AiUpdateRequest>(request);
    case RequestKind::CancelAi:
        return check_payload_as<CancelAiRequest>(request);
    case RequestKind::ReleaseAi:
        return check_payload_as<ReleaseAiRequest>(request);
    case RequestKind::AiProxyPassword:
        return check_payload_as<AiProxyPasswordRequest>(request);
    default:
        return std::nullopt;
    }
}

}

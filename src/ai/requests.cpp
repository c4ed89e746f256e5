/*
 * Checks the payloads of seven request kinds. Each function names its request type and returns the
 * verdict of check_payload_as unchanged, keeping no state between calls.
 */
#include "ai/requests.h"

#include "ai/payloads.h"
#include "base/payload.h"
#include "base/record.h"
#include "records/ai_records.h"
#include "records/secret_text.h"

namespace kavelu::ai {

// The type argument alone ties a check to its request. As all these functions share one signature,
// naming another request's type would still compile.
PayloadVerdict check_configure_ai(const RequestPayload& request)
{
    return check_payload_as<ConfigureAiRequest>(request);
}

PayloadVerdict check_configure_ai_actions(const RequestPayload& request)
{
    return check_payload_as<ConfigureAiActionsRequest>(request);
}

PayloadVerdict check_start_ai(const RequestPayload& request)
{
    return check_payload_as<StartAiRequest>(request);
}

PayloadVerdict check_ai_update(const RequestPayload& request)
{
    return check_payload_as<AiUpdateRequest>(request);
}

PayloadVerdict check_cancel_ai(const RequestPayload& request)
{
    return check_payload_as<CancelAiRequest>(request);
}

PayloadVerdict check_release_ai(const RequestPayload& request)
{
    return check_payload_as<ReleaseAiRequest>(request);
}

PayloadVerdict check_ai_proxy_password(const RequestPayload& request)
{
    return check_payload_as<AiProxyPasswordRequest>(request);
}

}

#pragma once

#include "base/payload_fwd.h"

namespace kavelu::ai {

/// Payload checks, one per kind with a payload; the settings kinds are handled in
/// `settings_requests`.
PayloadVerdict check_configure_ai(const RequestPayload& request);
PayloadVerdict check_configure_ai_actions(const RequestPayload& request);
PayloadVerdict check_start_ai(const RequestPayload& request);
PayloadVerdict check_ai_update(const RequestPayload& request);
PayloadVerdict check_cancel_ai(const RequestPayload& request);
PayloadVerdict check_release_ai(const RequestPayload& request);
PayloadVerdict check_ai_proxy_password(const RequestPayload& request);

}

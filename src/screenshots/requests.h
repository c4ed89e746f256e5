#pragma once

#include "base/payload_fwd.h"

namespace kavelu::screenshots {

/// Payload checks, one per kind with a payload; the kinds have no handler yet.
PayloadVerdict check_screenshot_frame(const RequestPayload& request);
PayloadVerdict check_screenshot_shown(const RequestPayload& request);
PayloadVerdict check_screenshot_finish(const RequestPayload& request);
PayloadVerdict check_screenshot_shortcut(const RequestPayload& request);
PayloadVerdict check_screenshot_log(const RequestPayload& request);

}

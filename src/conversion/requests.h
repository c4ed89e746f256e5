#pragma once

#include "base/payload_fwd.h"

namespace kavelu::conversion {

/// Payload checks, one per kind with a payload; the kinds have no handler yet.
PayloadVerdict check_convert(const RequestPayload& request);
PayloadVerdict check_conversion(const RequestPayload& request);
PayloadVerdict check_cancel_conversion(const RequestPayload& request);
PayloadVerdict check_release_conversion(const RequestPayload& request);
PayloadVerdict check_accept_import(const RequestPayload& request);

}

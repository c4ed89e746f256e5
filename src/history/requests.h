#pragma once

#include "base/payload_fwd.h"

namespace kavelu::history {

/// Payload checks, one per kind with a payload; the kinds have no handler yet.
PayloadVerdict check_history_list(const RequestPayload& request);
PayloadVerdict check_history_text(const RequestPayload& request);
PayloadVerdict check_history_compare(const RequestPayload& request);
PayloadVerdict check_history_restore(const RequestPayload& request);
PayloadVerdict check_history_restore_block(const RequestPayload& request);
PayloadVerdict check_history_name(const RequestPayload& request);
PayloadVerdict check_history_forget(const RequestPayload& request);
PayloadVerdict check_history_seal(const RequestPayload& request);

}

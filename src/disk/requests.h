#pragma once

#include "base/payload_fwd.h"

namespace kavelu::disk {

/// Payload checks, one per kind with a payload; the kinds have no handler yet.
PayloadVerdict check_review_conflict(const RequestPayload& request);
PayloadVerdict check_git_review(const RequestPayload& request);
PayloadVerdict check_prepare_disk(const RequestPayload& request);
PayloadVerdict check_disk_chunk(const RequestPayload& request);
PayloadVerdict check_adopt_disk(const RequestPayload& request);
PayloadVerdict check_keep_mine(const RequestPayload& request);

}

#pragma once

#include "base/payload_fwd.h"

namespace kavelu::publish {

/// Payload checks, one per kind with a payload; the kinds have no handler yet.
PayloadVerdict check_publish_presets(const RequestPayload& request);
PayloadVerdict check_publish_preview(const RequestPayload& request);
PayloadVerdict check_publish_copy(const RequestPayload& request);
PayloadVerdict check_publish_long_image(const RequestPayload& request);
PayloadVerdict check_publish_long_image_save(const RequestPayload& request);
PayloadVerdict check_publish_site_write(const RequestPayload& request);
PayloadVerdict check_publish_test_kit(const RequestPayload& request);
PayloadVerdict check_clipboard_image(const RequestPayload& request);

}

#pragma once

#include "base/payload_fwd.h"

namespace kavelu::assets {

/// Payload checks, one per kind with a payload; the kinds have no handler yet.
PayloadVerdict check_asset_import(const RequestPayload& request);
PayloadVerdict check_prepare_assets(const RequestPayload& request);
PayloadVerdict check_image(const RequestPayload& request);

}

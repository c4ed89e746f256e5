#pragma once

#include <expected>

#include <nlohmann/json_fwd.hpp>

#include "base/payload.h"
#include "requests/request_kind.h"

namespace kavelu::requests {

/// A decoded request envelope: its kind and the payload its reader takes.
struct Request {
    RequestKind kind;
    RequestPayload payload;
};

/// Reads the value of `type` (or the array form's first element) as a kind. Names are
/// compared byte for byte; an unknown one is refused with the list of every kind.
std::expected<RequestKind, DecodeFailure> visit_request_tag(const nlohmann::json& tag);

/// Decodes the `request` argument: form, then tag, then (for a unit kind) its empty
/// payload. Readers of the kinds with payload take `Request::payload` from here.
std::expected<Request, DecodeFailure> decode_request(nlohmann::json value);

}

#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/request_kind.h"

namespace kavelu::commands {

/// A request's payload as held for its kind's reader: the object form's members other
/// than `type` (in byte order of their names), or the array form's elements after the
/// kind, in order. Values keep their JSON kinds; nothing in them has been read yet.
struct RequestPayload {
    enum class Form { Object, Array };
    Form form { Form::Object };
    std::vector<std::pair<std::string, nlohmann::json>> members;
    std::vector<nlohmann::json> elements;
};

/// A decoded request envelope: its kind and the payload its reader takes.
struct Request {
    RequestKind kind;
    RequestPayload payload;
};

/// A decoding refusal: the reader's text, without the command's prefix.
using DecodeFailure = std::string;

/// Reads the value of `type` (or the array form's first element) as a kind. Names are
/// compared byte for byte; an unknown one is refused with the list of every kind.
std::expected<RequestKind, DecodeFailure> visit_request_tag(const nlohmann::json& tag);

/// Decodes the `request` argument: form, then tag, then (for a unit kind) its empty
/// payload. Readers of the kinds with payload take `Request::payload` from here.
std::expected<Request, DecodeFailure> decode_request(nlohmann::json value);

}

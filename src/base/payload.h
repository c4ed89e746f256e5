#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/payload_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace kavelu {

/// A request's payload as held for its kind's reader: the object form's members other
/// than `type` (in byte order of their names), or the array form's elements after the
/// kind, in order. Values keep their JSON kinds; nothing in them has been read yet.
struct RequestPayload {
    enum class Form { Object, Array };
    Form form { Form::Object };
    std::vector<std::pair<std::string, nlohmann::json>> members;
    std::vector<nlohmann::json> elements;
};

/// The payload as one JSON value: the object of its members, or the array of its
/// elements, as the record readers take it.
nlohmann::json payload_value(const RequestPayload& payload);

/// Reads a kind's buffered payload by the kind's field table: the object form's
/// members, or the array form's elements in declared order. The failure is the text
/// the `request` command rejects the call with (after its prefix).
template<typename R>
std::expected<R, DecodeFailure> read_payload(const RequestPayload& payload)
{
    auto read = records::read_value<R>(payload_value(payload), records::Surplus::InSequence);
    if (!read)
        return std::unexpected(read.error().message);
    return std::move(*read);
}

/// Runs a reader for its verdict alone.
template<typename Read>
PayloadVerdict verdict_of(Read&& read)
{
    auto value = read();
    if (!value)
        return std::unexpected(std::move(value).error());
    return {};
}

/// The verdict of a kind read by its field table.
template<typename R>
PayloadVerdict check_payload_as(const RequestPayload& payload)
{
    return verdict_of([&] { return read_payload<R>(payload); });
}

/// A handler's payload. The `request` command checked it on arrival, so a failure
/// here is the engine's own fault and answers `Invalid`.
template<typename R>
Result<R> payload_of(const RequestPayload& payload)
{
    auto read = read_payload<R>(payload);
    if (!read)
        return fail(Error::invalid(read.error()));
    return std::move(*read);
}

}

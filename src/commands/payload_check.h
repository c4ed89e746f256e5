#pragma once

#include <expected>
#include <optional>

#include "commands/document_payloads.h"
#include "commands/request.h"
#include "commands/result.h"

namespace kavelu::commands {

/// A group's answer to "does this payload decode": none when the kind is not the
/// group's, else nothing or the refusal text.
using PayloadCheck = std::optional<std::expected<void, DecodeFailure>>;

/// Runs a reader for its verdict alone.
template<typename Read>
std::expected<void, DecodeFailure> verdict_of(Read&& read)
{
    auto value = read();
    if (!value)
        return std::unexpected(std::move(value).error());
    return {};
}

/// The verdict of a kind read by its field table.
template<typename R>
std::expected<void, DecodeFailure> check_payload_as(const Request& request)
{
    return verdict_of([&] { return read_payload<R>(request.payload); });
}

/// A handler's payload. The `request` command checked it on arrival, so a failure
/// here is the engine's own fault and answers `Invalid`.
template<typename R>
Result<R> payload_of(const Request& request)
{
    auto read = read_payload<R>(request.payload);
    if (!read)
        return fail(Error::invalid(read.error()));
    return std::move(*read);
}

/// The payload as one JSON value: the object of its members, or the array of its
/// elements, as the record readers take it.
nlohmann::json payload_value(const RequestPayload& payload);

}

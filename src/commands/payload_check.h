#pragma once

#include <expected>
#include <optional>

#include "commands/document_payloads.h"
#include "commands/request.h"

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

/// The payload as one JSON value: the object of its members, or the array of its
/// elements, as the record readers take it.
nlohmann::json payload_value(const RequestPayload& payload);

}

#pragma once

#include <utility>

#include <nlohmann/json.hpp>

namespace kavelu {

/// The answer to one command call: the reply value, or the value the call rejects with
/// (an engine error object, or a plain text for a call that could not be decoded).
struct CommandReply {
    bool ok { true };
    nlohmann::json value;

    static CommandReply resolve(nlohmann::json value) { return { true, std::move(value) }; }
    static CommandReply reject(nlohmann::json value) { return { false, std::move(value) }; }
};

}

#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace kavelu {

/// The answer to one command call: the reply value, or the value the call rejects with
/// (an engine error object, or a plain text for a call that could not be decoded).
/// A reply written as JSON text by its handler carries that text instead of a value.
struct CommandReply {
    bool ok { true };
    nlohmann::json value;
    std::string text;

    static CommandReply resolve(nlohmann::json value) { return { true, std::move(value), {} }; }
    static CommandReply reject(nlohmann::json value) { return { false, std::move(value), {} }; }
    /// A reply value already written as one JSON text; never empty.
    static CommandReply resolve_text(std::string text) { return { true, nullptr, std::move(text) }; }
};

}

#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace kavelu::platform {

/// The answer to one command call: the reply value, or the value the call rejects with
/// (an engine error object, or a plain text for a call that could not be decoded).
struct CommandReply {
    bool ok { true };
    nlohmann::json value;

    static CommandReply resolve(nlohmann::json value) { return { true, std::move(value) }; }
    static CommandReply reject(nlohmann::json value) { return { false, std::move(value) }; }
};

/// Answers a call. May be called once, from any thread: the shell carries the answer
/// to the page on its main loop, in the order the answers were given.
using Responder = std::function<void(CommandReply)>;

/// One call of a command from a page. The shell has already checked that the caller
/// is one of the program's own top-level pages and knows its window's label.
struct CommandCall {
    std::string name;
    /// The call's arguments as the JSON text the page sent ("{}" when none).
    std::string arguments;
    std::string window_label;
    Responder respond;
    /// The raw body of a command that takes bytes instead of JSON arguments.
    std::string body;
};

}

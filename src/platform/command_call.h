#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/command_reply.h"

namespace kavelu::platform {

using CommandReply = kavelu::CommandReply;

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
    /// The raw body of a command that takes bytes instead of JSON arguments; none
    /// when the page sent JSON arguments alone.
    std::optional<std::string> body;
};

}

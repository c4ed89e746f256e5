#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine.h"
#include "platform/clipboard.h"
#include "platform/command_call.h"
#include "platform/windows.h"
#include "records/edit_records.h"
#include "requests/blocking_pool.h"

namespace kavelu::requests {

/// What the commands need of the running program.
struct CommandContext {
    std::shared_ptr<Engine> engine;
    BlockingPool* pool { nullptr };
    platform::WindowHost* windows { nullptr };
    platform::Clipboard* clipboard { nullptr };
};

/// The six command names the page may call.
bool is_engine_command(std::string_view name);

/// The command table: starts or runs the named command and returns true, or returns
/// false (the call untouched) when the name is not one of the six. Names are compared
/// byte for byte.
bool invoke_handler(platform::CommandCall& call, const CommandContext& context);

/// The `request` command: decodes the `request` argument, runs it on the blocking
/// pool and answers its reply, or rejects with the engine error object, or with the
/// plain text "invalid args `request` for command `request`: …" when it cannot be
/// decoded (then nothing is dispatched).
void run_request_command(platform::CommandCall call, const CommandContext& context);

/// The `search` command's arguments.
struct SearchArguments {
    std::string id;
    records::Query query;
    std::uint64_t channel = 0;
};

/// Reads `id` (text), `query` (a `Query`) and, when `with_channel`, `channel` (the
/// number of a channel the page opened); the shell's refusal text when one is missing
/// or malformed.
std::expected<SearchArguments, std::string> read_search_arguments(const nlohmann::json& arguments, bool with_channel);

/// The `search` command: runs the workspace search on the blocking pool, its events
/// going to the page's channel, and answers null or the engine error once it is over.
void run_search_command(platform::CommandCall call, const CommandContext& context);

/// The refusal text of a call whose name is not a command.
std::string unknown_command_text(std::string_view name);

}

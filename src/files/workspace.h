#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine.h"

namespace kavelu::filesystem {

/// The `files` list stops at this many paths.
inline constexpr std::size_t WorkspaceFilesLimit = 20000;

/// Makes a folder the window's workspace (replacing an earlier one), records it as a
/// recent workspace, refreshes the watches and starts indexing its files (the window's
/// previous indexing run is stopped). Gives the resolved folder without waiting.
Result<std::string> handle_workspace(Engine& engine, const std::string& label, const std::string& path);

/// The window's workspace folder, copied under the workspace lock.
std::optional<std::string> window_workspace(Engine& engine, const std::string& label);

/// The indexed documents of the window's workspace, shortest path first; text files
/// only when `show_text_files`. A window without a workspace has none.
Result<std::vector<std::string>> handle_files(Engine& engine, const std::string& label);

}

#pragma once

#include <string>
#include <vector>

#include "engine.h"
#include "filesystem/event_ring.h"

namespace kavelu::filesystem {

/// Keeps the window's workspace file index in step with the paths the events name: a
/// Markdown or text file under the workspace that exists is stored with its size, one
/// that no longer does leaves the index. Nothing happens for a window without a
/// workspace; database failures are dropped, since the next walk mends the index.
void refresh_index_paths(Engine& engine, const std::string& label, const std::vector<FileEvent>& events);

}

#pragma once

#include <string>

#include "engine.h"

namespace kavelu::filesystem {

/// Stops every folder watch at or under `path` before a file operation changes it,
/// so that no watcher holds or reports the item while it moves.
void stop_watches_under(Engine& engine, const std::string& path);

/// Recomputes the wanted watches after a file operation, successful or not.
void restart_watches(Engine& engine);

}

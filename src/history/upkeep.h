#pragma once

#include <chrono>
#include <memory>

#include "engine.h"

namespace kavelu::history {

/// The pause between two upkeeps.
inline constexpr std::chrono::seconds UpkeepInterval { 86'400 };

/// Starts the daily upkeep on a thread of its own that holds the engine only
/// weakly; the thread is not joined. A thread that cannot start ends the program.
void spawn_history_maintenance(const std::shared_ptr<Engine>& engine);

/// The upkeep thread's body: an upkeep now, then one each `interval`, holding the
/// engine only during an upkeep. The wait between ends as soon as the engine is
/// destroyed, and so does the loop.
void history_maintenance_loop(std::weak_ptr<Engine> engine, std::shared_ptr<EngineLifetime> lifetime,
                              std::chrono::steady_clock::duration interval = UpkeepInterval);

}

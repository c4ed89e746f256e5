#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "engine.h"

namespace kavelu::testing {

/// Waits (up to 20 s) until the engine's file events hold `count` events that name
/// only `folder`, or one with an error: what each finished workspace indexer posts.
/// False when they did not come.
inline bool wait_for_index_events(Engine& engine, const std::string& folder, std::size_t count = 1)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        bool seen = engine.event_ring->with([&](filesystem::EventRing& ring) {
            std::size_t found = 0;
            for (const auto& event : ring.events) {
                if (event.error)
                    return true;
                if (event.paths.size() == 1 && event.paths[0] == folder)
                    ++found;
            }
            return found >= count;
        });
        if (seen)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}

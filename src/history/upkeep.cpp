/*
 * Runs the history database's upkeep on a detached background thread. Each round turns the weak
 * pointer into a strong one, does one upkeep, drops the engine again and waits on the separately
 * shared lifetime object.
 */
#include "history/upkeep.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "database/history_upkeep.h"

namespace kavelu::history {

namespace {

void upkeep_once(Engine& engine)
{
    if (!engine.database)
        return;
    // A failed upkeep is only printed; the loop goes on and tries again next round.
    if (auto done = database::maintain_history(*engine.database, unix_now(engine)); !done)
        std::fprintf(stderr, "\tHistory: %s\n", display_error(done.error()).c_str());
}

}

void history_maintenance_loop(std::weak_ptr<Engine> engine, std::shared_ptr<EngineLifetime> lifetime, std::chrono::steady_clock::duration interval)
{
    while (true) {
        {
            // The inner block ends this strong reference before the wait; held across it, the
            // engine could not be destroyed for a whole interval.
            auto held = engine.lock();
            if (!held)
                return;
            upkeep_once(*held);
        }
        if (lifetime->wait_for_end(interval))
            return;
    }
}

void spawn_history_maintenance(const std::shared_ptr<Engine>& engine)
{
    try {
        std::thread(history_maintenance_loop, std::weak_ptr<Engine>(engine), engine->lifetime, UpkeepInterval).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}

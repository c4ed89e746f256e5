/*
 * Turns the writer's switch into jobs on the runtime, the heartbeat loop being one of them. A
 * change raises the generation under state_lock and wakes the waiting loop, which compares it with
 * the number it was started with and ends when they differ. The runtime runs jobs in order, so an
 * off event or a new loop begins only after the old loop has returned.
 */
#include "telemetry/loop.h"

#include <system_error>

#include "telemetry/context.h"
#include "telemetry/session.h"

namespace kavelu::telemetry {

namespace {

// Sleeps for the delay the function draws; false when the loop is to end instead
// (the generation went stale, or the random source failed).
bool wait_for_next(TelemetryContext& context, std::uint64_t generation,
                   const std::function<std::optional<std::chrono::nanoseconds>()>& delay)
{
    auto duration = delay();
    if (!duration)
        return false;
    std::unique_lock lock(context.state_lock);
    auto stale = [&] { return context.generation != generation; };
    // Catches a change made before the lock was taken, whose wake-up nobody was waiting for.
    if (stale())
        return false;
    context.services.sleep(context.wake, lock, *duration, stale);
    // Asked again because the sleep ends alike on a wake-up and on a full wait.
    return !stale();
}

}

void telemetry_loop(const std::shared_ptr<TelemetryContext>& context, std::uint64_t generation, bool launch)
{
    auto loaded = load_telemetry_state(*context, generation, launch);
    if (!loaded)
        return;
    if (!wait_for_next(*context, generation, context->services.first_delay))
        return;
    auto first = loaded->first == EventKind::Launch
        ? new_launch_event(loaded->install_id, context->platform(), loaded->previous)
        : new_telemetry_event(loaded->install_id, EventKind::Install, context->platform());
    // Only a delivered install clears the pending mark. After a failure the loop goes on to
    // heartbeats, and the next launch of the program sends the install again.
    if (deliver_telemetry(*context, first, generation) && loaded->first == EventKind::Install)
        mark_first_event_sent(*context, generation);
    while (wait_for_next(*context, generation, context->services.beat_delay)) {
        auto beat = next_beat_event(*context, generation);
        if (!beat)
            return;
        (void)deliver_telemetry(*context, *beat, generation);
    }
}

void send_off_event(TelemetryContext& context, std::optional<std::string> install_id)
{
    if (!install_id)
        install_id = read_install_id(context.services.data_folder);
    if (!install_id)
        return;
    // Goes past deliver_telemetry, which would refuse the event because the statistics are already
    // off.
    std::lock_guard send(context.send_lock);
    auto event = new_telemetry_event(*install_id, EventKind::Off, context.platform());
    (void)write_telemetry_event(context, event);
}

void start_telemetry(const std::shared_ptr<TelemetryContext>& context, bool enabled)
{
    std::optional<std::string> taken_id;
    {
        std::lock_guard lock(context->state_lock);
        bool launch = context->launch_pending;
        // Used up even when the call changes nothing: a process that starts switched off and is
        // switched on later sends an install, not a launch.
        context->launch_pending = false;
        if (enabled == context->enabled)
            return;
        context->enabled = enabled;
        auto generation = ++context->generation;
        context->wake.notify_all();
        if (enabled) {
            context->services.runtime->spawn([context, generation, launch] { telemetry_loop(context, generation, launch); });
            return;
        }
        context->cached_state.reset();
        std::error_code ignored;
        // Removed under state_lock, where the loop's steps check their generation before writing,
        // so a stale loop cannot bring the file back.
        std::filesystem::remove(context->services.data_folder / StateFileName, ignored);
        taken_id = std::move(context->cached_install_id);
        // A moved-from optional still counts as set, so it is emptied explicitly.
        context->cached_install_id.reset();
    }
    context->services.runtime->spawn([context, id = std::move(taken_id)] { send_off_event(*context, id); });
}

}

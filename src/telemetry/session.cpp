/*
 * Keeps the stored record of a run and derives events from it. Loading reads the previous record,
 * decides the first event and replaces the record with one marked running; heartbeats refresh its
 * minutes, and the exit step clears the mark. A record still marked running at the next load is
 * thus the sign of a run that ended without that last write. The cached record changes only under
 * state_lock.
 */
#include "telemetry/session.h"

#include <limits>
#include <mutex>

#include "telemetry/context.h"

namespace kavelu::telemetry {

namespace {

// The pending flag goes into the new record as install_pending; the previous session is filled
// only for a launch.
struct FirstEvent {
    EventKind kind;
    bool pending;
    PreviousSession previous;
};

// The order of the tests matters. A new identifier, or a loop that is not the process's first,
// means an install whatever is stored; a known identifier without a record gives a launch with no
// facts about the past.
FirstEvent decide_first_event(bool launch, bool created, const std::optional<TelemetryState>& stored,
                              const std::string& version)
{
    if (!launch || created)
        return { EventKind::Install, true, {} };
    if (!stored)
        return { EventKind::Launch, false, {} };
    // No delivery of the install was recorded, so it is sent again in place of a launch.
    if (stored->install_pending)
        return { EventKind::Install, true, {} };
    PreviousSession previous;
    if (!stored->last_version.empty())
        previous.last_version = stored->last_version;
    if (!stored->running) {
        previous.closed = 1;
        previous.minutes = stored->minutes;
        return { EventKind::Launch, false, previous };
    }
    // A session left running under another version was ended by that version's update.
    bool same_version = stored->last_version.empty() || stored->last_version == version;
    // A record left running by "1.0" counts as closed when "1.1" reads it, and as not closed when
    // "1.0" does. An unknown version is treated as the same one.
    previous.closed = same_version ? 0 : 1;
    // Zero here may only mean that no heartbeat saved the minutes, so it is left out; a closed
    // session does report its zero.
    if (stored->minutes != 0)
        previous.minutes = stored->minutes;
    return { EventKind::Launch, false, previous };
}

}

std::uint32_t session_minutes(std::uint64_t now, std::uint64_t started)
{
    // A clock set back before the start gives 0 instead of wrapping around; 185 seconds give 3
    // minutes.
    std::uint64_t minutes = now < started ? 0 : (now - started) / 60;
    if (minutes > std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(minutes);
}

std::optional<LoadedSession> load_telemetry_state(TelemetryContext& context, std::uint64_t generation, bool launch)
{
    const auto& services = context.services;
    std::lock_guard lock(context.state_lock);
    if (generation != context.generation)
        return std::nullopt;
    auto id = install_id(services.data_folder, services.random);
    if (!id)
        return std::nullopt;
    // Must be read before the write below replaces it.
    auto stored = read_telemetry_state(services.data_folder);
    // Runs under state_lock, so the platform provider must not take that lock.
    const auto& platform = context.platform();
    auto first = decide_first_event(launch, id->created, stored, platform.version);

    TelemetryState state;
    state.running = true;
    state.started = services.clock();
    state.minutes = 0;
    state.last_version = platform.version;
    state.install_pending = first.pending;
    (void)write_telemetry_state(state, services.data_folder);
    // Edits made before this point do not count for the first heartbeat.
    services.edit_activity->store(false);

    context.cached_install_id = id->id;
    context.cached_state = state;
    return LoadedSession { std::move(id->id), first.kind, std::move(first.previous) };
}

std::optional<TelemetryEvent> next_beat_event(TelemetryContext& context, std::uint64_t generation)
{
    const auto& services = context.services;
    // The settings are read first: their lock is never taken under state_lock.
    std::optional<records::EditorMode> mode;
    if (auto settings = services.read_settings ? services.read_settings() : std::nullopt)
        mode = settings->mode;

    std::lock_guard lock(context.state_lock);
    if (generation != context.generation || !context.cached_install_id || !context.cached_state)
        return std::nullopt;
    auto minutes = session_minutes(services.clock(), context.cached_state->started);
    // Saved at each heartbeat, so a run that ends abruptly still leaves its minutes up to the last
    // one.
    context.cached_state->minutes = minutes;
    (void)write_telemetry_state(*context.cached_state, services.data_folder);
    // Reads and clears in one step, so an edit arriving meanwhile counts for the next heartbeat
    // and is not lost.
    bool active = services.edit_activity->exchange(false);

    auto event = new_telemetry_event(*context.cached_install_id, EventKind::Beat, context.platform());
    event.up = minutes;
    event.act = active ? 1 : 0;
    event.mode = mode;
    return event;
}

void save_running_minutes(TelemetryContext& context)
{
    {
        std::lock_guard lock(context.state_lock);
        // Makes the loop stale, so no later heartbeat overwrites the closing record.
        ++context.generation;
        if (context.cached_state) {
            context.cached_state->running = false;
            context.cached_state->minutes = session_minutes(context.services.clock(), context.cached_state->started);
            (void)write_telemetry_state(*context.cached_state, context.services.data_folder);
        }
    }
    context.wake.notify_all();
}

void mark_first_event_sent(TelemetryContext& context, std::uint64_t generation)
{
    std::lock_guard lock(context.state_lock);
    // After a switch-off the record is gone and must not be written anew.
    if (generation != context.generation || !context.cached_state)
        return;
    context.cached_state->install_pending = false;
    (void)write_telemetry_state(*context.cached_state, context.services.data_folder);
}

}

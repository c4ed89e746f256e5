#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "telemetry/event.h"

namespace kavelu::telemetry {

struct TelemetryContext;

/// What the start of a telemetry session decided.
struct LoadedSession {
    std::string install_id;
    /// "install" or "launch".
    EventKind first { EventKind::Install };
    PreviousSession previous;
};

/// Starts a telemetry session under `generation`: makes sure of the identifier, decides
/// the first event from the stored state and writes the new state. `launch` is true
/// only for the session that begins with the program. None when the generation is
/// stale or no identifier could be had.
std::optional<LoadedSession> load_telemetry_state(TelemetryContext& context, std::uint64_t generation, bool launch);

/// The heartbeat: stores the session's minutes and makes the "beat" event; none once
/// the generation is stale or no session was loaded.
std::optional<TelemetryEvent> next_beat_event(TelemetryContext& context, std::uint64_t generation);

/// The exit record: ends every loop and delivery of the current generation and stores
/// the session as ended with its minutes.
void save_running_minutes(TelemetryContext& context);

/// Notes that this installation's "install" event has arrived.
void mark_first_event_sent(TelemetryContext& context, std::uint64_t generation);

/// Whole minutes from `started` to `now`: 0 for a clock before the start, the largest
/// 32-bit number when it does not fit.
std::uint32_t session_minutes(std::uint64_t now, std::uint64_t started);

}

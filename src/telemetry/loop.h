#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kavelu::telemetry {

struct TelemetryContext;

/// Applies the writer's switch. Switching on starts a loop of a new generation (its
/// first event is "launch" only for the first call of the process); switching off ends
/// the loop, deletes the state file (the identifier stays) and sends "off" once. The
/// same value again changes nothing.
void start_telemetry(const std::shared_ptr<TelemetryContext>& context, bool enabled);

/// The loop of one generation: the first event after the first delay, then a
/// heartbeat after every beat delay, until the generation is stale.
void telemetry_loop(const std::shared_ptr<TelemetryContext>& context, std::uint64_t generation, bool launch);

/// Sends "off" with the identifier given, or else the stored one; never makes one.
void send_off_event(TelemetryContext& context, std::optional<std::string> install_id);

}

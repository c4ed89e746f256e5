#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/enumerations.h"

namespace kavelu::telemetry {

/// What the program says about itself and its machine in every event; made once per
/// process by the context's platform provider.
struct PlatformDescription {
    std::string version;
    std::string os;
    std::string os_version;
    std::string arch;
    std::string language;
    /// A build that takes its updates from a staging or development channel.
    bool dev { false };
};

enum class EventKind { Install, Launch, Beat, Off };

/// What a launch tells about the session before it; each fact only when known.
struct PreviousSession {
    std::optional<std::string> last_version;
    std::optional<std::uint8_t> closed;
    std::optional<std::uint32_t> minutes;
};

/// One usage event. It owns copies of the identifier and the platform texts; it is
/// built, handed to delivery once and dropped.
struct TelemetryEvent {
    std::string id;
    EventKind kind { EventKind::Install };
    std::string version;
    bool dev { false };
    std::string os;
    std::string os_version;
    std::string arch;
    std::string language;
    std::optional<std::uint32_t> up;
    std::optional<std::uint8_t> act;
    std::optional<records::EditorMode> mode;
    std::optional<std::string> pv;
    std::optional<std::uint8_t> pc;
    std::optional<std::uint32_t> pm;
};

/// An event of the kind with the eight fixed members only.
TelemetryEvent new_telemetry_event(const std::string& install_id, EventKind kind, const PlatformDescription& platform);

/// A "launch" event carrying what is known of the previous session.
TelemetryEvent new_launch_event(const std::string& install_id, const PlatformDescription& platform,
                                const PreviousSession& previous);

/// The event as one compact JSON object, members in their fixed order: `id`, `k`, `v`,
/// `ch`, `os`, `osv`, `arch`, `lang`, then whichever of `up`, `act`, `mode`, `pv`,
/// `pc`, `pm` are set. Flags are the numbers 0 and 1.
std::string telemetry_event_json(const TelemetryEvent& event);

}

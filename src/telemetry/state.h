#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::telemetry {

inline constexpr std::string_view StateFileName = "telemetry-state.json";
inline constexpr std::string_view InstallIdFileName = "install-id";

/// What the last telemetry session left in "telemetry-state.json".
struct TelemetryState {
    /// From the start of a session until its exit is recorded.
    bool running { false };
    /// The session's start, in seconds since 1970.
    std::uint64_t started { 0 };
    /// Whole minutes the session had run at its last heartbeat or at exit.
    std::uint32_t minutes { 0 };
    std::string last_version;
    /// While no "install" event of this installation has been delivered.
    bool install_pending { false };

    bool operator==(const TelemetryState&) const = default;
};

/// The state file's record, or none when it is missing or unreadable: not one JSON
/// object, a key given twice, a value of the wrong type or anything after it.
std::optional<TelemetryState> read_telemetry_state(const std::filesystem::path& data_folder);
std::optional<TelemetryState> parse_telemetry_state(std::string_view text);

/// The compact JSON of the record, keys in their fixed order.
std::string telemetry_state_json(const TelemetryState& state);
Result<void> write_telemetry_state(const TelemetryState& state, const std::filesystem::path& data_folder);

/// The identifier in "install-id": 36 lower-case hexadecimal digits and hyphens in
/// the 8-4-4-4-12 form, with at most one line feed after it; none otherwise.
std::optional<std::string> read_install_id(const std::filesystem::path& data_folder);
bool is_install_id_text(std::string_view text);

/// A version 4 UUID from 16 random bytes; none when the random source fails.
std::optional<std::string> new_install_id(const std::function<bool(std::span<std::uint8_t>)>& random);

struct InstallId {
    std::string id;
    bool created { false };
};

/// The stored identifier, or a new one written in its place when there is none or it
/// is not valid.
Result<InstallId> install_id(const std::filesystem::path& data_folder,
                             const std::function<bool(std::span<std::uint8_t>)>& random);

}

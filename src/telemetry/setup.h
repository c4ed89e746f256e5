#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "telemetry/context.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::telemetry {

/// The environment variable that names the statistics server; there is no built-in one.
inline constexpr std::string_view EndpointVariable = "KAVELU_TELEMETRY_URL";

/// The endpoint a run sends to: the trimmed override when it is UTF-8 and a URL of an
/// "http…" scheme; none otherwise.
std::optional<std::string> telemetry_endpoint(const char* override_text);

/// Whether the updater settings' first endpoint is a staging or development one.
bool dev_channel(const nlohmann::json& updater_settings);

/// The leading run of digits and dots of a version text (trimmed, at most 20
/// characters, no trailing dots); "0" when there is none.
std::string leading_version_digits(std::string_view text);

/// The interface language the statistics report: the settings' language when it is
/// one of the sixteen, else the first of the environment's languages (LANGUAGE, LC_ALL,
/// LC_MESSAGES, LANG) that matches one, else "en".
std::string default_ui_language(const std::optional<std::string>& settings_language,
                                const std::function<const char*(const char*)>& environment);

/// The wait before the first event (3 s) or between heartbeats (1,800 s), plus a
/// jitter of 0 to 59.999 s drawn from the random source; none when it fails.
std::optional<std::chrono::nanoseconds> jittered_delay(std::chrono::seconds base,
                                                       const std::function<bool(std::span<std::uint8_t>)>& random);

/// Fills the bytes from getrandom; false when the system cannot.
bool system_random(std::span<std::uint8_t> bytes);

/// Seconds since 1970 now; 0 for a clock set before it.
std::uint64_t unix_now();

/// The services of a desktop run over the engine (held weakly): its data folder and
/// activity flag, the stored settings, the platform of this machine, libcurl, the real
/// clock and random source, and a new statistics thread.
TelemetryServices desktop_services(const std::shared_ptr<Engine>& engine, std::string version,
                                   std::optional<std::string> endpoint, bool dev);

/// Starts the statistics for the program: decides the endpoint from the environment,
/// then, on the statistics' thread, fills the engine's slot and applies the stored
/// switch (on when the settings cannot be read). Returns at once; reports nothing.
void telemetry_desktop_setup(const std::shared_ptr<Engine>& engine, std::string_view version);

}

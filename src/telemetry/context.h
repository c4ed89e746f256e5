#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "telemetry/event.h"
#include "telemetry/runtime.h"
#include "telemetry/state.h"

namespace kavelu::telemetry {

/// Posts one event's JSON to the endpoint; none on success (a 2xx answer), else the
/// failure's text, which nobody shows.
class TelemetryTransport {
public:
    virtual ~TelemetryTransport() = default;
    virtual std::optional<std::string> send(const std::string& url, std::string_view body) = 0;
};

/// Waits, with `lock` held on the context's `state_lock`, on `wake` until `woken`
/// answers true or the duration has passed.
using TelemetrySleep = std::function<void(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                                          std::chrono::nanoseconds duration, const std::function<bool()>& woken)>;

/// What the statistics work with, fixed when the context is made.
struct TelemetryServices {
    std::filesystem::path data_folder;
    /// None in a build run without a statistics server: the steps keep their files,
    /// but no delivery sends anything.
    std::optional<std::string> endpoint;
    /// Called at most once per context.
    std::function<PlatformDescription()> platform_provider;
    /// The waits before the first event and between heartbeats; none when the random
    /// source fails, which ends the loop.
    std::function<std::optional<std::chrono::nanoseconds>()> first_delay;
    std::function<std::optional<std::chrono::nanoseconds>()> beat_delay;
    TelemetrySleep sleep;
    /// Whole seconds since 1970.
    std::function<std::uint64_t()> clock;
    /// Fills the bytes from the system's random source; false when it fails.
    std::function<bool(std::span<std::uint8_t>)> random;
    std::shared_ptr<TelemetryTransport> transport;
    /// The stored settings, or none when they cannot be read.
    std::function<std::optional<config::Settings>()> read_settings;
    /// The engine's flag that every applied edit raises.
    std::shared_ptr<std::atomic<bool>> edit_activity;
    std::shared_ptr<TelemetryRuntime> runtime;
};

/// The one shared record of the statistics, kept for the life of the process.
/// Lock order: `send_lock`, then `state_lock`.
struct TelemetryContext {
    explicit TelemetryContext(TelemetryServices given)
        : services(std::move(given))
    {
    }

    const TelemetryServices services;

    /// Made on first use; every caller sees the same value.
    const PlatformDescription& platform();

    std::mutex state_lock;
    /// Told of every generation change, so a waiting loop ends at once.
    std::condition_variable wake;
    // Guarded by state_lock:
    /// Raised by every applied switch change and by the exit record; whatever was
    /// made under an older generation is void.
    std::uint64_t generation { 0 };
    bool enabled { false };
    /// Only the first `start_telemetry` of the process sees true.
    bool launch_pending { true };
    std::optional<std::string> cached_install_id;
    std::optional<TelemetryState> cached_state;

    /// Held for the whole of one delivery, so deliveries go one at a time.
    std::mutex send_lock;

private:
    std::once_flag m_platform_once;
    std::optional<PlatformDescription> m_platform;
};

/// Sends the event when the statistics are still on under its generation (checked
/// after `send_lock` is taken); true when it was delivered.
bool deliver_telemetry(TelemetryContext& context, const TelemetryEvent& event, std::uint64_t generation);

/// Writes the event's JSON and hands it to the transport; false without an endpoint
/// or on any failure.
bool write_telemetry_event(TelemetryContext& context, const TelemetryEvent& event);

}

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/context.h"
#include "telemetry/loop.h"

namespace kavelu::testing {

/// A transport that keeps every body it is given and answers as told.
class RecordingTransport final : public telemetry::TelemetryTransport {
public:
    std::optional<std::string> send(const std::string& url, std::string_view body) override;

    /// The bodies so far, once there are at least `count` of them (a stuck loop
    /// fails the test after a generous wait instead of hanging it).
    std::vector<std::string> wait_for(std::size_t count);
    std::vector<std::string> bodies();
    /// Every later send fails.
    void fail_all();
    /// The next send waits inside until `release` is called.
    void hold_next();
    void wait_until_held();
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_bodies;
    bool m_fail { false };
    bool m_hold { false };
    bool m_held { false };
    bool m_released { false };
};

/// The statistics over a data folder with a clock, random source, transport and
/// sleep of the test's own: a sleep ends only when the test calls `tick`.
class TelemetryHarness {
public:
    explicit TelemetryHarness(std::filesystem::path folder,
                              std::shared_ptr<telemetry::TelemetryTransport> transport = nullptr,
                              std::optional<std::string> endpoint = "http://127.0.0.1:9/p");
    /// Ends the loop as a killed program would: nothing is written.
    ~TelemetryHarness();

    void start(bool enabled) { telemetry::start_telemetry(context, enabled); }
    /// Switches on and lets the first wait end; the first event's body, once the loop
    /// sleeps again.
    std::string first_event();
    /// Lets the waiting sleep end after the clock moved on by `advance`.
    void tick(std::chrono::seconds advance = std::chrono::seconds(0));
    /// Waits until the loop sleeps again with no tick left to take.
    void quiet();
    /// Waits until every job handed to the statistics' thread so far has ended (no loop
    /// may be running).
    void settle();

    std::filesystem::path folder;
    std::shared_ptr<RecordingTransport> recorder;
    std::shared_ptr<std::atomic<bool>> activity = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint64_t> now { 1'700'000'000 };
    std::optional<config::Settings> settings;
    std::shared_ptr<telemetry::TelemetryContext> context;

private:
    int m_ticks { 0 };
    bool m_sleeping { false };
    std::uint8_t m_random { 0 };
};

telemetry::PlatformDescription test_platform();

}

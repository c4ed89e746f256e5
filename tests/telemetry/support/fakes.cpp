/*
 * Lets a test drive a telemetry session by hand: the transport keeps events in memory, and the
 * harness replaces the clock, the sleep, the random source and the settings. The session's loop
 * runs on the runtime's thread, while the test moves it on with ticks and waits for it on
 * condition variables. The sleep flag and the tick count are shared under the context's state
 * lock; the recorder has a mutex of its own.
 */
#include "telemetry/support/fakes.h"

#include <gtest/gtest.h>

#include "config/settings.h"

namespace kavelu::testing {

namespace {

// Upper limit of the waits on the test's side, so that a stuck loop fails the test instead of
// hanging it.
constexpr auto StuckAfter = std::chrono::seconds(30);

}

std::optional<std::string> RecordingTransport::send(const std::string&, std::string_view body)
{
    std::unique_lock lock(m_mutex);
    if (m_hold) {
        // Cleared at once, so a single send is held and later ones pass.
        m_hold = false;
        m_held = true;
        m_changed.notify_all();
        // This wait has no limit: a test that holds a send has to release it, and the harness's
        // destructor does so at the latest.
        m_changed.wait(lock, [&] { return m_released; });
    }
    // Recorded even when the send is about to be refused, so wait_for() counts attempts and not
    // deliveries.
    m_bodies.emplace_back(body);
    m_changed.notify_all();
    if (m_fail)
        return std::string("refused");
    return std::nullopt;
}

std::vector<std::string> RecordingTransport::wait_for(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    EXPECT_TRUE(m_changed.wait_for(lock, StuckAfter, [&] { return m_bodies.size() >= count; }))
        << "waiting for " << count << " events";
    // After a timeout this holds fewer than `count` bodies.
    return m_bodies;
}

std::vector<std::string> RecordingTransport::bodies()
{
    std::lock_guard lock(m_mutex);
    return m_bodies;
}

void RecordingTransport::fail_all()
{
    std::lock_guard lock(m_mutex);
    m_fail = true;
}

void RecordingTransport::hold_next()
{
    std::lock_guard lock(m_mutex);
    m_hold = true;
}

void RecordingTransport::wait_until_held()
{
    std::unique_lock lock(m_mutex);
    EXPECT_TRUE(m_changed.wait_for(lock, StuckAfter, [&] { return m_held; }));
}

void RecordingTransport::release()
{
    std::lock_guard lock(m_mutex);
    // Never set back, so a hold asked for after a release no longer blocks.
    m_released = true;
    m_changed.notify_all();
}

telemetry::PlatformDescription test_platform()
{
    return { "1.2.3", "linux", "6.1.0", "x64", "de", false };
}

TelemetryHarness::TelemetryHarness(std::filesystem::path data_folder,
                                   std::shared_ptr<telemetry::TelemetryTransport> transport,
                                   std::optional<std::string> endpoint)
    : folder(std::move(data_folder))
    , recorder(std::make_shared<RecordingTransport>())
{
    telemetry::TelemetryServices services;
    services.data_folder = folder;
    services.endpoint = std::move(endpoint);
    services.platform_provider = [] { return test_platform(); };
    services.first_delay = [] { return std::chrono::nanoseconds(std::chrono::seconds(3)); };
    services.beat_delay = [] { return std::chrono::nanoseconds(std::chrono::seconds(1800)); };
    // Ignores the duration: the loop sleeps until it is woken or a tick is there. The notification
    // tells quiet() that the loop has gone to sleep.
    services.sleep = [this](std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds,
                            const std::function<bool()>& woken) {
        m_sleeping = true;
        wake.notify_all();
        wake.wait(lock, [&] { return woken() || m_ticks > 0; });
        m_sleeping = false;
        // A wake-up for another reason leaves the tick for the next sleep.
        if (!woken())
            --m_ticks;
    };
    services.clock = [this] { return now.load(); };
    services.random = [this](std::span<std::uint8_t> bytes) {
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(0x5a + m_random++);
        return true;
    };
    // With a transport passed in, the recorder stays empty.
    services.transport = transport ? std::move(transport) : recorder;
    services.read_settings = [this] { return settings; };
    services.edit_activity = activity;
    services.runtime = std::make_shared<telemetry::TelemetryRuntime>();
    context = std::make_shared<telemetry::TelemetryContext>(std::move(services));
}

TelemetryHarness::~TelemetryHarness()
{
    {
        // A new generation makes the loop's own outdated. The loop must have ended before the
        // members go, because the services above capture `this`.
        std::lock_guard lock(context->state_lock);
        ++context->generation;
    }
    context->wake.notify_all();
    recorder->release();
    settle();
}

void TelemetryHarness::tick(std::chrono::seconds advance)
{
    {
        std::lock_guard lock(context->state_lock);
        // Time and tick change under one lock, so the loop wakes to the new time. The advance
        // itself wakes nothing.
        now += static_cast<std::uint64_t>(advance.count());
        ++m_ticks;
    }
    context->wake.notify_all();
}

std::string TelemetryHarness::first_event()
{
    start(true);
    tick();
    auto bodies = recorder->wait_for(1);
    quiet();
    return bodies.empty() ? std::string() : bodies.front();
}

void TelemetryHarness::quiet()
{
    std::unique_lock lock(context->state_lock);
    // Both conditions are needed: just after a tick the loop is still marked as sleeping, and the
    // unused tick shows that it has yet to run.
    EXPECT_TRUE(context->wake.wait_for(lock, StuckAfter, [&] { return m_sleeping && m_ticks == 0; }))
        << "the loop never went back to sleep";
}

// Runs a task of its own on the runtime and waits for it. Call it once the loop has been told to
// end, by a switch-off, an exit or a new generation.
void TelemetryHarness::settle()
{
    std::promise<void> done;
    auto ended = done.get_future();
    context->services.runtime->spawn([&done] { done.set_value(); });
    EXPECT_EQ(ended.wait_for(StuckAfter), std::future_status::ready) << "the statistics' thread is stuck";
}

}

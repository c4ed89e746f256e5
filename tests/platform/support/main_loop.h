#pragma once

// The desktop tests run the GTK main loop on the test's own thread, as the program's
// window thread does, while the work that waits on it runs beside.

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <glib.h>

namespace kavelu::testing {

/// Runs the main loop for `time`.
inline void pump_main_loop(std::chrono::milliseconds time)
{
    auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

/// Runs `work` on a thread of its own while this one runs the main loop for it, and
/// gives its result.
template<typename F>
auto beside_main_loop(F work)
{
    std::optional<decltype(work())> result;
    std::atomic<bool> done { false };
    std::thread runner([&] {
        result.emplace(work());
        done = true;
    });
    while (!done) {
        while (g_main_context_iteration(nullptr, FALSE)) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.join();
    return std::move(*result);
}

}

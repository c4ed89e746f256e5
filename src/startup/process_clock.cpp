#include "startup/process_clock.h"

#include <atomic>

namespace kavelu::startup {

namespace {
// Nanoseconds since the steady clock's epoch, plus one so that zero means "never recorded".
std::atomic<std::chrono::steady_clock::rep> g_start_ticks { 0 };
}

void record_process_start()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch().count() + 1;
    std::chrono::steady_clock::rep expected = 0;
    g_start_ticks.compare_exchange_strong(expected, now);
}

std::optional<std::chrono::steady_clock::time_point> process_start()
{
    auto ticks = g_start_ticks.load();
    if (ticks == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks - 1));
}

}

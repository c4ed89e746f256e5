#pragma once

#include <chrono>
#include <optional>

namespace kavelu::startup {

/// Records the process start as the first step of `main`. Only the first call stores
/// a value; later calls keep it, so the start instant is fixed for the process's life.
void record_process_start();

/// The recorded start instant, or nothing when `record_process_start` never ran.
std::optional<std::chrono::steady_clock::time_point> process_start();

}

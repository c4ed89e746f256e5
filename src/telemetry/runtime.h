#pragma once

#include <functional>
#include <memory>

namespace kavelu::telemetry {

/// The one "kavelu-telemetry" thread: runs the jobs handed to it one after another, in
/// the order given. The statistics' loop is such a job; it ends itself at its next wait
/// once its generation is stale, so the jobs after it (the off event, a new loop) follow
/// at once.
class TelemetryRuntime {
public:
    TelemetryRuntime();
    /// Lets the thread finish its queue and joins it; dropped on the thread itself, the
    /// thread is let go and ends once its queue is empty.
    ~TelemetryRuntime();
    TelemetryRuntime(const TelemetryRuntime&) = delete;
    TelemetryRuntime& operator=(const TelemetryRuntime&) = delete;

    void spawn(std::function<void()> job);

    /// The queue and the thread, shared with the thread so that it can outlive the
    /// runtime when let go.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

}

/*
 * Runs queued jobs one at a time on a single thread. Adding a job appends it under the lock and
 * wakes the thread, which takes the front job and runs it with the lock released, so a long job
 * does not block callers adding more.
 */
#include "telemetry/runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace kavelu::telemetry {

struct TelemetryRuntime::Shared {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    bool stopping { false };
    std::thread thread;
};

namespace {

void run_jobs(const std::shared_ptr<TelemetryRuntime::Shared>& shared)
{
    pthread_setname_np(pthread_self(), "kavelu-telemetry");
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(shared->lock);
            shared->ready.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            // Stopping alone does not end the thread: with two jobs queued, both run before this
            // is reached with an empty queue.
            if (shared->jobs.empty())
                return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job that fails ends alone; the statistics never report anything.
        }
        // Dropped while the lock is free: the captures may hold the last reference to the context,
        // whose end can run the runtime's destructor here, and that takes the lock.
        job = nullptr;
    }
}

}

TelemetryRuntime::TelemetryRuntime()
    : m_shared(std::make_shared<Shared>())
{
    m_shared->thread = std::thread([shared = m_shared] { run_jobs(shared); });
}

TelemetryRuntime::~TelemetryRuntime()
{
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->stopping = true;
    }
    m_shared->ready.notify_all();
    // A thread cannot join itself.
    if (m_shared->thread.get_id() == std::this_thread::get_id())
        m_shared->thread.detach();
    else
        m_shared->thread.join();
}

void TelemetryRuntime::spawn(std::function<void()> job)
{
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->jobs.push_back(std::move(job));
    }
    m_shared->ready.notify_all();
}

}

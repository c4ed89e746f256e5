#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavelu::requests {

/// The pool every request runs on, so that no request ever blocks the window thread.
/// Its queue is bounded: when it is full, `submit` refuses at once rather than
/// making the caller (the main loop) wait. `shutdown` stops taking work, lets every
/// queued and running task finish (a request always runs to its end) and joins.
class BlockingPool {
public:
    static constexpr std::size_t DefaultQueueLimit = 4096;

    explicit BlockingPool(std::size_t threads, std::size_t queue_limit = DefaultQueueLimit);
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    /// Queues the task; false when the queue is full or the pool is shutting down.
    /// A task that throws is the task's own failure: it must catch what it needs to
    /// report. The pool survives it.
    [[nodiscard]] bool submit(std::function<void()> task);

    void shutdown();

    /// The number of threads for this machine: enough for concurrent file work.
    static std::size_t default_thread_count();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_queue_limit;
    bool m_stopping { false };
};

}

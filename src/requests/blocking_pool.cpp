/*
 * Runs queued tasks on a fixed set of threads. One mutex guards the queue and the stop flag, but a
 * task runs with it released and can therefore submit more work. After shutdown sets the flag,
 * workers leave only once the queue is empty.
 */
#include "requests/blocking_pool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace kavelu::requests {

BlockingPool::BlockingPool(std::size_t threads, std::size_t queue_limit)
    : m_queue_limit(queue_limit)
{
    threads = std::max<std::size_t>(threads, 1);
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

BlockingPool::~BlockingPool()
{
    shutdown();
}

std::size_t BlockingPool::default_thread_count()
{
    // An unknown count is reported as 0 and gives 4 threads; 6 gives 12, and 24 is cut from 48 to
    // 32.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() * 2, 4, 32);
}

bool BlockingPool::submit(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_queue.size() >= m_queue_limit)
            return false;
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void BlockingPool::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_threads.empty())
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    // The mutex is not held while joining, because workers need it to drain the queue.
    for (auto& thread : m_threads) {
        if (!thread.joinable())
            continue;
        // A task that shuts the pool down cannot wait for itself.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_threads.clear();
}

void BlockingPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // An exception leaving a thread's function would end the whole process.
        try {
            task();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Blocking task failed: %s\n", error.what());
        } catch (...) {
            std::fputs("Blocking task failed\n", stderr);
        }
    }
}

}

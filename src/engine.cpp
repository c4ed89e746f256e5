/*
 * Implements the engine's end signal, its replaceable page services, its clock and its database
 * access. Destroying the engine first ends the shared lifetime object, which wakes the threads
 * waiting on it, and then raises the indexers' stop flags; the engine's members are destroyed
 * after that.
 */
#include "engine.h"

#include "database/database.h"
#include "platform/page_capturer.h"
#include "platform/page_printer.h"

namespace kavelu {

bool EngineLifetime::wait_for_end(std::chrono::steady_clock::duration timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate filters out spurious wake-ups and lets a wait that begins after the end return
    // at once.
    return m_ended_signal.wait_for(lock, timeout, [this] { return m_ended; });
}

void EngineLifetime::end()
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    // Notifying after the lock is released spares a woken thread from blocking on it straight
    // away.
    m_ended_signal.notify_all();
}

PageServices::PageServices()
    : m_capturer(std::make_shared<platform::UnavailablePageCapturer>())
    , m_printer(std::make_shared<platform::UnavailablePagePrinter>())
{
}

std::shared_ptr<platform::PageCapturer> PageServices::capturer() const
{
    std::shared_lock lock(m_lock);
    return m_capturer;
}

std::shared_ptr<platform::PagePrinter> PageServices::printer() const
{
    std::shared_lock lock(m_lock);
    return m_printer;
}

void PageServices::install(std::shared_ptr<platform::PageCapturer> capturer,
                           std::shared_ptr<platform::PagePrinter> printer)
{
    std::unique_lock lock(m_lock);
    m_capturer = std::move(capturer);
    m_printer = std::move(printer);
}

Engine::~Engine()
{
    lifetime->end();
    // Indexers run on their own threads: they end at their next file instead of
    // walking on for an engine that is gone.
    indexers.with([](auto& flags) {
        // The flags are shared, so an indexer holding its own handle can still read its flag once
        // this map is gone.
        for (auto& [label, stop] : flags)
            stop->store(true);
    });
}

std::int64_t unix_now(const Engine& engine)
{
    std::int64_t seconds = 0;
    if (engine.clock)
        seconds = engine.clock();
    else
        seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : seconds;
}

Result<database::Database*> engine_database(Engine& engine)
{
    if (!engine.database)
        return fail(Error::database("the database is not open"));
    return engine.database.get();
}

}

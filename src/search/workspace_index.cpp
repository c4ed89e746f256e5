/*
 * Fills the database's file rows for a workspace folder on a background thread and reports the
 * outcome through the event ring. Starting an indexer raises the stop flag of the same window's
 * earlier one, then detaches a thread. That thread registers under the folder's key in a
 * process-wide registry, stops the run it displaces and waits for it to finish before touching the
 * rows. Runs on one key therefore form a chain, each waiting for its direct predecessor.
 */
#include "search/workspace_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "database/workspace_rows.h"
#include "filesystem/paths.h"
#include "search/walker.h"

namespace kavelu::search {

namespace {

// The indexer working on one workspace key, and whether it has stored its last batch.
struct IndexerRun {
    std::shared_ptr<std::atomic<bool>> stop;
    std::mutex lock;
    std::condition_variable finished_signal;
    // Guarded by `lock`; a successor waits on it before it clears the key's rows.
    bool finished = false;
};

// Workspace key to the indexer working on it. One per process, as the database is: two
// windows opening one folder never run two indexers on its rows at once.
struct IndexerRuns {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<IndexerRun>> runs;
};

IndexerRuns& indexer_runs()
{
    // Never destroyed: an indexer still finishing as the process exits takes this
    // lock after static objects are gone.
    static IndexerRuns* runs = new IndexerRuns;
    return *runs;
}

// Registers this indexer for its key; gives the one it takes over from, whose flag is
// raised.
std::shared_ptr<IndexerRun> take_over(const std::string& key, const std::shared_ptr<IndexerRun>& run)
{
    auto& registry = indexer_runs();
    std::lock_guard lock(registry.lock);
    // An unknown key gets an empty slot here, so the first run finds no predecessor. Swapping
    // under the registry lock gives each run at most one successor.
    auto& slot = registry.runs[key];
    auto previous = std::exchange(slot, run);
    if (previous)
        previous->stop->store(true);
    return previous;
}

void finish(const std::string& key, const std::shared_ptr<IndexerRun>& run)
{
    {
        std::lock_guard lock(run->lock);
        run->finished = true;
    }
    run->finished_signal.notify_all();
    auto& registry = indexer_runs();
    std::lock_guard lock(registry.lock);
    // A successor may already hold the slot; erasing it then would let a third run start without
    // waiting for the second.
    if (auto found = registry.runs.find(key); found != registry.runs.end() && found->second == run)
        registry.runs.erase(found);
}

}

Result<std::uint64_t> index_workspace(const std::string& folder, database::Database& database,
                                      const std::atomic<bool>& stop)
{
    const std::string key = text::utf8_lossy(folder);
    TRY(database::clear_workspace_files(database, key));
    std::vector<database::IndexedFile> batch;
    batch.reserve(IndexBatchSize);
    std::uint64_t count = 0;
    std::optional<Error> failure;
    walk_folder(folder, [&](const WalkItem& item) {
        if (stop.load())
            return false;
        // A failed item has no entry and is passed over, so an unreadable folder does not fail the
        // index.
        if (!item.entry || item.entry->kind != EntryKind::File)
            return true;
        const WalkEntry& entry = *item.entry;
        if (!filesystem::is_markdown_extension(entry.path) && !filesystem::is_text_extension(entry.path))
            return true;
        std::string name(entry.name);
        struct stat info;
        std::int64_t bytes = 0;
        // A file that cannot be examined is still listed, with size 0.
        if (::fstatat(entry.folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            bytes = static_cast<std::int64_t>(info.st_size);
        batch.push_back({ text::utf8_lossy(entry.path), bytes });
        ++count;
        if (batch.size() == IndexBatchSize) {
            if (auto stored = database::store_workspace_files(database, key, batch); !stored) {
                failure = std::move(stored.error());
                return false;
            }
            batch.clear();
        }
        return true;
    });
    if (failure)
        return fail(std::move(*failure));
    // Stores the remainder, also after a stop: 600 files go out as 256, 256 and then 88 here.
    TRY(database::store_workspace_files(database, key, batch));
    return count;
}

void index_thread_main(const std::string& folder, std::shared_ptr<database::Database> database,
                       std::shared_ptr<filesystem::SharedEventRing> events, std::shared_ptr<std::atomic<bool>> stop)
{
    const std::string key = text::utf8_lossy(folder);
    auto run = std::make_shared<IndexerRun>();
    run->stop = stop;
    // If C displaces B while B still waits for A, B wakes with its flag raised, clears the rows,
    // ends at its first entry and only then releases C.
    if (auto previous = take_over(key, run)) {
        std::unique_lock lock(previous->lock);
        previous->finished_signal.wait(lock, [&] { return previous->finished; });
    }
    Result<std::uint64_t> outcome = fail(Error::database("the database is not open"));
    if (database)
        outcome = index_workspace(folder, *database, *stop);
    finish(key, run);
    // A stopped run is a success too and posts the key.
    events->with([&](filesystem::EventRing& ring) {
        if (outcome)
            filesystem::push_file_event(ring, { key }, std::nullopt);
        else
            filesystem::push_file_event(ring, {}, display_error(outcome.error()));
    });
}

void start_workspace_indexer(Engine& engine, const std::string& label, const std::string& folder)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Flags are kept by window label, so this stops the window's earlier indexer even when it
    // worked on another folder.
    engine.indexers.with([&](auto& flags) {
        if (auto old = flags.find(label); old != flags.end())
            old->second->store(true);
        flags[label] = stop;
    });
    // The thread gets its own copies of the arguments, so it can outlast this call.
    std::thread(index_thread_main, folder, engine.database, engine.event_ring, stop).detach();
}

}

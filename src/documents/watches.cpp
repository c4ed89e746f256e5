/*
 * Brings the running folder watches in line with what the engine's state calls for. wanted_watches
 * gathers the wanted keys under the workspace and document locks; refresh_watches then compares
 * them with the table under the watches lock. The locks are not held together, so the set can be
 * slightly old when it is applied, until another refresh. A failure to start the watcher or a
 * watch goes to the event ring, not to the caller.
 */
#include "documents/watches.h"

#include <mutex>
#include <sys/stat.h>
#include <vector>

#include "documents/open_document.h"
#include "filesystem/inotify_watcher.h"
#include "filesystem/paths.h"

namespace kavelu::filesystem {

namespace {

// Folders are compared component by component: a trailing separator changes nothing.
std::string folder_key(std::string folder)
{
    // The size check keeps the root "/" from becoming empty; "/a//" becomes "/a".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void report_watch_failure(Engine& engine, const Error& error)
{
    engine.event_ring->with([&](EventRing& ring) { push_file_event(ring, {}, display_error(error)); });
}

// The watcher is started with the first watch; a failure to start it is reported like
// a failure to start that watch.
InotifyWatcher* watcher_of(Engine& engine, WatchTable& table)
{
    if (!table.watcher) {
        auto started = InotifyWatcher::start(engine.event_ring);
        if (!started) {
            report_watch_failure(engine, started.error());
            return nullptr;
        }
        table.watcher = std::move(*started);
    }
    return table.watcher.get();
}

}

std::set<WatchKey> wanted_watches(Engine& engine)
{
    std::set<WatchKey> wanted;
    engine.workspaces.with([&](auto& workspaces) {
        for (const auto& [label, folder] : workspaces)
            wanted.insert(WatchKey { folder_key(folder.native()), true });
    });
    std::vector<DocumentHandle> handles;
    engine.documents.with([&](DocumentMap& documents) {
        for (const auto& [id, handle] : documents) {
            // The path is read under the document's own lock while the map lock is still held, so
            // code that holds a document lock must not wait for the map.
            std::lock_guard lock(handle->lock);
            if (!handle->document.path)
                continue;
            if (auto folder = parent_of(*handle->document.path))
                wanted.insert(WatchKey { folder_key(*folder), false });
        }
    });
    std::string themes = (engine.data_dir / "themes").native();
    if (is_existing_folder(themes))
        wanted.insert(WatchKey { themes, true });
    return wanted;
}

void refresh_watches(Engine& engine)
{
    auto wanted = wanted_watches(engine);
    engine.watches.with([&](WatchTable& table) {
        for (auto at = table.active.begin(); at != table.active.end();) {
            // A watch that is no longer alive is dropped even when it is still wanted, so that the
            // loop below starts it anew.
            bool alive = table.watcher && table.watcher->is_alive(at->second);
            if (alive && wanted.contains(at->first)) {
                ++at;
                continue;
            }
            if (table.watcher)
                table.watcher->remove_watch(at->second);
            at = table.active.erase(at);
        }
        for (const auto& key : wanted) {
            // A wanted folder that does not exist is passed over without an error event; a refresh
            // after it appears will watch it.
            if (table.active.contains(key) || !is_existing_folder(key.folder))
                continue;
            auto* watcher = watcher_of(engine, table);
            // Without a watcher no folder can be watched, so the loop ends here with one event
            // instead of repeating the failure for the remaining keys.
            if (!watcher)
                return;
            auto started = watcher->add_watch(key.folder, key.recursive);
            if (!started) {
                report_watch_failure(engine, started.error());
                continue;
            }
            table.active.emplace(key, *started);
        }
    });
}

void unwatch_under(Engine& engine, const std::string& path)
{
    std::string folder = folder_key(path);
    engine.watches.with([&](WatchTable& table) {
        for (auto at = table.active.begin(); at != table.active.end();) {
            if (!is_at_or_under(at->first.folder, folder)) {
                ++at;
                continue;
            }
            if (table.watcher)
                table.watcher->remove_watch(at->second);
            at = table.active.erase(at);
        }
    });
}

void hold_watch_reading(Engine& engine, bool held)
{
    engine.watches.with([&](WatchTable& table) {
        if (auto* watcher = watcher_of(engine, table))
            watcher->hold_reading(held);
    });
}

}

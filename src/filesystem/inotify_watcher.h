#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "filesystem/event_ring.h"

namespace kavelu::filesystem {

using WatchId = std::uint64_t;

/// One inotify instance and the thread that reads it, serving every watch of an engine.
/// A watch reports the changed paths of its folder (and, recursive, of every folder
/// under it) into the shared ring, a burst of changes coalesced into one event per
/// watch; a lost part of the kernel's queue becomes one error event. Once
/// `remove_watch` returns, that watch pushes nothing more.
class InotifyWatcher {
public:
    /// Opens the instance and starts its thread; fails when the system's limit of
    /// inotify instances is reached.
    static Result<std::unique_ptr<InotifyWatcher>> start(std::shared_ptr<SharedEventRing> ring);
    ~InotifyWatcher();

    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

    /// Watches a folder (links followed for the folder itself, never below it). A
    /// recursive watch covers every folder under it, those made later included. Fails,
    /// leaving nothing behind, when the folder or one under it cannot be watched (the
    /// system's watch limit reached, for one).
    Result<WatchId> add_watch(const std::string& folder, bool recursive);
    void remove_watch(WatchId id);
    /// False once the watched folder itself was deleted or moved away: the watch then
    /// reports nothing more and should be started again where the folder is now.
    bool is_alive(WatchId id);

    /// While held the thread reads nothing, so the kernel's queue fills as it would
    /// behind a stalled reader. Returns once the thread has seen it: nothing that
    /// changes after a hold is read before the release. For tests of the overflow report.
    void hold_reading(bool held);

private:
    /// One folder a watch descriptor serves for one watch.
    struct Target {
        WatchId watch = 0;
        std::string folder;
    };
    struct Watch {
        std::string root;
        bool recursive = false;
        bool alive = true;
        int root_descriptor = -1;
        std::set<int> descriptors;
    };
    /// The paths a watch collected since its last event, in the order first seen.
    struct Batch {
        std::vector<std::string> paths;
        std::set<std::string> seen;
    };

    InotifyWatcher(int inotify_fd, int wake_fd, std::shared_ptr<SharedEventRing> ring);

    void run();
    bool read_available();
    void take_event(int descriptor, std::uint32_t mask, const std::string& name);
    void flush();

    /// The descriptor now serving `folder` for the watch, or minus the system's error.
    int add_target(WatchId id, const std::string& folder, bool root);
    Result<void> add_tree(WatchId id, const std::string& folder, std::vector<std::string>* found);
    void drop_targets_under(WatchId id, const std::string& folder);
    void drop_descriptor(int descriptor, WatchId id);
    void drop_watch_locked(WatchId id);
    void note_path(WatchId id, const std::string& path);

    int m_fd;
    int m_wake_fd;
    std::shared_ptr<SharedEventRing> m_ring;
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_held { false };
    // What the thread last saw of `m_held`, at the top of its loop; it stays what was
    // asked once the thread has ended.
    std::atomic<bool> m_held_seen { false };
    std::atomic<bool> m_running { true };

    /// Guards everything below; the thread holds it while it pushes events, which is
    /// what makes a removal final.
    std::mutex m_lock;
    WatchId m_next_id = 1;
    std::map<WatchId, Watch> m_watches;
    std::unordered_map<int, std::vector<Target>> m_targets;
    std::vector<std::pair<WatchId, Batch>> m_batches;
    /// Failures to watch a folder made under a recursive watch, each one error event.
    std::vector<std::string> m_errors;
    bool m_overflowed = false;

    std::thread m_thread;
};

}

/*
 * Watches folders through inotify on a thread of its own and pushes changed paths to a shared
 * event ring in small batches. Callers add and remove watches while the thread polls, reads,
 * gathers paths per watch and flushes them, so m_lock guards the maps of watches and kernel
 * descriptors. Helpers such as add_target, add_tree, take_event and note_path take no lock
 * themselves and need it held. Stopping and holding go through atomics, with an eventfd to wake
 * the poll. Recursive watches pick up folders as they appear, and flush walks their trees again
 * after a queue overflow.
 */
#include "filesystem/inotify_watcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <poll.h>
#include <time.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/utf8.h"
#include "filesystem/paths.h"

namespace kavelu::filesystem {

namespace {

using Clock = std::chrono::steady_clock;

// Changes only: reads and opens are never asked for, so access-only notifications
// never reach the ring.
constexpr std::uint32_t ChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE
    | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;

// A burst of changes (a save writes, renames and sets times) becomes one event: the
// batch is pushed once the queue has been quiet this long, or at the latest after
// `BatchLimit`, so a steady stream still arrives in time for the next poll. The
// notifications of one save follow one another within microseconds, so a short gap
// still gathers them while a change reaches the ring almost as soon as it is made.
constexpr auto QuietGap = std::chrono::milliseconds(1);
constexpr auto BatchLimit = std::chrono::milliseconds(50);

constexpr char const* OverflowText
    = "file events were lost: the inotify event queue overflowed (fs.inotify.max_queued_events)";

// The root already ends in a slash: "/" and "a" give "/a", while "/srv" and "a" give "/srv/a".
std::string join_path(const std::string& folder, std::string_view name)
{
    if (folder == "/")
        return "/" + std::string(name);
    return folder + "/" + std::string(name);
}

std::string watch_failure_text(const std::string& folder, int error)
{
    // From inotify_add_watch, ENOSPC means the watch limit and not a full disk, so the system's
    // usual text would mislead.
    std::string reason = error == ENOSPC
        ? "the system's limit of inotify watches is reached (fs.inotify.max_user_watches)"
        : io_error_text(error);
    return "Cannot watch " + text::utf8_lossy(folder) + ": " + reason;
}

// A folder that went away between being listed and being watched is simply not there.
bool vanished(int error)
{
    // ENOTDIR counts too: with IN_ONLYDIR in the mask, the kernel answers it when the name now
    // belongs to something other than a folder.
    return error == ENOENT || error == ENOTDIR;
}

bool is_folder_entry(const std::string& path, const struct dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return true;
    // A symbolic link ends here as no folder, so a walk never follows one out of the tree or round
    // in a loop.
    if (entry.d_type != DT_UNKNOWN)
        return false;
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::start(std::shared_ptr<SharedEventRing> ring)
{
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == EMFILE)
            return fail(Error::io("Cannot watch folders: the system's limit of inotify instances is reached "
                                  "(fs.inotify.max_user_instances)"));
        return fail(Error::io("Cannot watch folders: " + io_error_text(error)));
    }
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        // Saved before close, which may overwrite errno.
        int error = errno;
        ::close(fd);
        return fail(Error::io("Cannot watch folders: " + io_error_text(error)));
    }
    // From here the watcher owns both descriptors, and its destructor closes them.
    return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(fd, wake, std::move(ring)));
}

InotifyWatcher::InotifyWatcher(int inotify_fd, int wake_fd, std::shared_ptr<SharedEventRing> ring)
    : m_fd(inotify_fd)
    , m_wake_fd(wake_fd)
    , m_ring(std::move(ring))
{
    // Started in the body, once the members are initialised, because run() uses them at once.
    m_thread = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "kavelu-watcher");
        run();
    });
}

InotifyWatcher::~InotifyWatcher()
{
    // The flag is set before the wake-up so the woken thread sees it. The descriptors are closed
    // after the join, as the thread may still be polling them. A batch still pending is dropped.
    m_stopping.store(true);
    std::uint64_t one = 1;
    (void)!::write(m_wake_fd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_fd);
    ::close(m_wake_fd);
}

Result<WatchId> InotifyWatcher::add_watch(const std::string& folder, bool recursive)
{
    // Held for the whole set-up: the thread may read notifications meanwhile, but cannot act on
    // them until the watch is complete or rolled back.
    std::lock_guard guard(m_lock);
    WatchId id = m_next_id++;
    // The entry must exist before add_target, which records the descriptor in it.
    Watch& watch = m_watches[id];
    watch.root = folder;
    watch.recursive = recursive;
    int root = add_target(id, folder, true);
    if (root < 0) {
        drop_watch_locked(id);
        return fail(Error::io(watch_failure_text(folder, -root)));
    }
    m_watches[id].root_descriptor = root;
    if (recursive) {
        // No list is passed, since what already stands in the folder is not a change.
        if (auto walked = add_tree(id, folder, nullptr); !walked) {
            drop_watch_locked(id);
            return fail(walked.error());
        }
    }
    return id;
}

void InotifyWatcher::remove_watch(WatchId id)
{
    std::lock_guard guard(m_lock);
    // Paths gathered for this watch but not yet flushed go with it; an unknown id does nothing.
    drop_watch_locked(id);
}

bool InotifyWatcher::is_alive(WatchId id)
{
    std::lock_guard guard(m_lock);
    auto found = m_watches.find(id);
    // An id that was removed or never given answers false, just like a watch whose root was
    // deleted or moved.
    return found != m_watches.end() && found->second.alive;
}

void InotifyWatcher::hold_reading(bool held)
{
    // Returns once the thread has taken up the new state or has ended. While held, notifications
    // wait in the kernel's queue, though a batch gathered earlier is still flushed.
    m_held.store(held);
    std::uint64_t one = 1;
    (void)!::write(m_wake_fd, &one, sizeof one);
    // The thread may be reading what came before; it sees the hold at its next turn.
    while (m_running.load() && m_held_seen.load() != held)
        m_held_seen.wait(!held);
}

// Answers the kernel's descriptor, or the negated errno on failure.
int InotifyWatcher::add_target(WatchId id, const std::string& folder, bool root)
{
    // A watch's root may be given through a link; folders found below it are not followed through
    // one.
    std::uint32_t mask = ChangeMask | (root ? 0 : IN_DONT_FOLLOW);
    int descriptor = ::inotify_add_watch(m_fd, folder.c_str(), mask);
    if (descriptor < 0)
        return -errno;
    // The kernel gives one descriptor per folder and instance, so two watches that
    // cover the same folder share it; each keeps its own target on it.
    auto& targets = m_targets[descriptor];
    bool known = false;
    // A repeated walk meets folders this watch already covers: the path is refreshed instead of
    // adding a second target, which would report each change twice.
    for (auto& target : targets) {
        if (target.watch == id) {
            target.folder = folder;
            known = true;
        }
    }
    if (!known)
        targets.push_back(Target { id, folder });
    // The reverse of m_targets: the two must change together, or dropping the watch would leave
    // descriptors behind.
    m_watches[id].descriptors.insert(descriptor);
    return descriptor;
}

// Covers what lies below the folder; the folder itself must already be watched by the caller. When
// a list is given, the path of each entry met, file or folder, is added to it.
Result<void> InotifyWatcher::add_tree(WatchId id, const std::string& folder, std::vector<std::string>* found)
{
    // A stack of folders still to list instead of recursion, so a deep tree does not use up the
    // thread's stack.
    std::vector<std::string> pending { folder };
    while (!pending.empty()) {
        std::string current = std::move(pending.back());
        pending.pop_back();
        DIR* listing = ::opendir(current.c_str());
        if (!listing) {
            int error = errno;
            if (vanished(error))
                continue;
            return fail(Error::io(watch_failure_text(current, error)));
        }
        while (struct dirent* entry = ::readdir(listing)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = join_path(current, name);
            if (found)
                found->push_back(child);
            if (!is_folder_entry(child, *entry))
                continue;
            // Watched before it is listed, so nothing made in it meanwhile is missed.
            int added = add_target(id, child, false);
            if (added < 0 && vanished(-added))
                continue;
            if (added < 0) {
                ::closedir(listing);
                return fail(Error::io(watch_failure_text(child, -added)));
            }
            pending.push_back(std::move(child));
        }
        ::closedir(listing);
    }
    return {};
}

void InotifyWatcher::drop_descriptor(int descriptor, WatchId id)
{
    auto found = m_targets.find(descriptor);
    if (found != m_targets.end()) {
        std::erase_if(found->second, [&](const Target& target) { return target.watch == id; });
        // The kernel watch goes with its last target. If one watch covers /a recursively and
        // another covers /a/b, removing the second must leave the descriptor of /a/b to the first.
        if (found->second.empty()) {
            ::inotify_rm_watch(m_fd, descriptor);
            m_targets.erase(found);
        }
    }
    if (auto watch = m_watches.find(id); watch != m_watches.end())
        watch->second.descriptors.erase(descriptor);
}

// For a folder renamed away: inotify follows the folder and not its path, so its old targets would
// go on reporting paths that no longer hold.
void InotifyWatcher::drop_targets_under(WatchId id, const std::string& folder)
{
    auto watch = m_watches.find(id);
    if (watch == m_watches.end())
        return;
    // A copy, because drop_descriptor erases from the set itself.
    std::vector<int> descriptors(watch->second.descriptors.begin(), watch->second.descriptors.end());
    for (int descriptor : descriptors) {
        auto targets = m_targets.find(descriptor);
        if (targets == m_targets.end())
            continue;
        for (const auto& target : targets->second) {
            if (target.watch == id && is_at_or_under(target.folder, folder)) {
                drop_descriptor(descriptor, id);
                // Leaving the loop is required: drop_descriptor has changed the vector being
                // walked and may have erased it.
                break;
            }
        }
    }
}

void InotifyWatcher::drop_watch_locked(WatchId id)
{
    auto watch = m_watches.find(id);
    if (watch == m_watches.end())
        return;
    std::vector<int> descriptors(watch->second.descriptors.begin(), watch->second.descriptors.end());
    for (int descriptor : descriptors)
        drop_descriptor(descriptor, id);
    // Last, since drop_descriptor still looks the watch up.
    m_watches.erase(id);
    std::erase_if(m_batches, [&](const auto& batch) { return batch.first == id; });
}

void InotifyWatcher::note_path(WatchId id, const std::string& path)
{
    auto batch = std::find_if(m_batches.begin(), m_batches.end(), [&](const auto& b) { return b.first == id; });
    if (batch == m_batches.end()) {
        m_batches.emplace_back(id, Batch {});
        batch = std::prev(m_batches.end());
    }
    std::string text = text::utf8_lossy(path);
    // Creating, writing and closing one file in a batch leaves a single path, at the place where
    // it was first seen.
    if (batch->second.seen.insert(text).second)
        batch->second.paths.push_back(std::move(text));
}

void InotifyWatcher::take_event(int descriptor, std::uint32_t mask, const std::string& name)
{
    // Tested before the lookup, because an overflow notification carries descriptor -1 and belongs
    // to no target.
    if (mask & IN_Q_OVERFLOW) {
        m_overflowed = true;
        return;
    }
    auto found = m_targets.find(descriptor);
    // Notifications queued before a descriptor was dropped still arrive afterwards, as does the
    // IN_IGNORED that inotify_rm_watch causes; they end here.
    if (found == m_targets.end())
        return;
    if (mask & IN_IGNORED) {
        // The kernel dropped the descriptor itself (its folder is gone).
        for (const auto& target : found->second) {
            if (auto watch = m_watches.find(target.watch); watch != m_watches.end()) {
                watch->second.descriptors.erase(descriptor);
                if (watch->second.root_descriptor == descriptor)
                    watch->second.alive = false;
            }
        }
        m_targets.erase(found);
        return;
    }
    // A copy, because add_target and drop_descriptor below change m_targets and could invalidate a
    // reference into it.
    std::vector<Target> targets = found->second;
    for (const auto& target : targets) {
        auto watch = m_watches.find(target.watch);
        if (watch == m_watches.end() || !watch->second.alive)
            continue;
        // An empty name means the change is to the watched folder itself.
        std::string path = name.empty() ? target.folder : join_path(target.folder, name);
        note_path(target.watch, path);
        bool own_folder = descriptor == watch->second.root_descriptor && name.empty();
        if (own_folder && (mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
            // Paths under a folder that moved away would be wrong from now on.
            watch->second.alive = false;
            std::vector<int> descriptors(watch->second.descriptors.begin(), watch->second.descriptors.end());
            for (int held : descriptors)
                drop_descriptor(held, target.watch);
            continue;
        }
        if (!watch->second.recursive || !(mask & IN_ISDIR) || name.empty())
            continue;
        if (mask & (IN_CREATE | IN_MOVED_TO)) {
            // What was made in the new folder before its watch was set is reported
            // with it.
            std::vector<std::string> inside;
            int added = add_target(target.watch, path, false);
            // A folder already gone again is no error; its path has been noted above.
            if (added < 0 && !vanished(-added))
                m_errors.push_back(watch_failure_text(path, -added));
            if (added >= 0) {
                if (auto walked = add_tree(target.watch, path, &inside); !walked)
                    m_errors.push_back(walked.error().text());
            }
            for (const auto& entry : inside)
                note_path(target.watch, entry);
        } else if (mask & IN_MOVED_FROM) {
            // A rename from /w/a to /w/b drops the targets under /w/a here; the IN_MOVED_TO that
            // follows adds them again under /w/b.
            drop_targets_under(target.watch, path);
        }
    }
}

bool InotifyWatcher::read_available()
{
    alignas(struct inotify_event) char buffer[65536];
    bool took = false;
    for (;;) {
        // The descriptor does not block, so the loop drains the queue until read fails with
        // EAGAIN.
        ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return took;
        // Taken anew for each buffer, so callers can get in between two reads of a long burst.
        std::lock_guard guard(m_lock);
        for (char* at = buffer; at < buffer + length;) {
            auto* event = reinterpret_cast<struct inotify_event*>(at);
            // The name is padded with zero bytes up to len; building from the C string stops at
            // the first.
            std::string name = event->len ? std::string(event->name) : std::string();
            take_event(event->wd, event->mask, name);
            // len includes the padding: with a 16-byte header and a len of 16, the next
            // notification starts 32 bytes on.
            at += sizeof(struct inotify_event) + event->len;
        }
        took = true;
    }
}

void InotifyWatcher::flush()
{
    std::lock_guard guard(m_lock);
    // Folders made while notifications were lost were never given a watch: each
    // recursive watch walks its tree again, so it goes on covering all of it.
    if (m_overflowed) {
        // Done before the push, so errors from this walk go out in the same flush. The paths found
        // are not reported; the overflow event tells the reader that changes were lost.
        for (auto& [id, watch] : m_watches) {
            if (!watch.recursive || !watch.alive)
                continue;
            if (auto walked = add_tree(id, watch.root, nullptr); !walked)
                m_errors.push_back(walked.error().text());
        }
    }
    m_ring->with([&](EventRing& ring) {
        for (auto& [id, batch] : m_batches) {
            if (m_watches.contains(id) && !batch.paths.empty())
                push_file_event(ring, std::move(batch.paths), std::nullopt);
        }
        for (auto& error : m_errors)
            push_file_event(ring, {}, std::move(error));
        if (m_overflowed)
            push_file_event(ring, {}, std::string(OverflowText));
    });
    m_batches.clear();
    m_errors.clear();
    m_overflowed = false;
}

void InotifyWatcher::run()
{
    // Runs on whichever return ends the loop. Without it, a caller waiting in hold_reading would
    // sleep forever after a poll failure.
    struct Ended {
        InotifyWatcher& watcher;
        ~Ended()
        {
            watcher.m_running.store(false);
            watcher.m_held_seen.store(watcher.m_held.load());
            watcher.m_held_seen.notify_all();
        }
    } ended { *this };
    bool pending = false;
    Clock::time_point batch_start;
    while (!m_stopping.load()) {
        bool held = m_held.load();
        if (m_held_seen.exchange(held) != held)
            m_held_seen.notify_all();
        // While held, the inotify descriptor asks for no events, so waiting notifications do not
        // end the poll at once over and over.
        struct pollfd fds[2] = { { m_fd, static_cast<short>(held ? 0 : POLLIN), 0 }, { m_wake_fd, POLLIN, 0 } };
        struct timespec wait {};
        if (pending) {
            // 10 ms into a batch, the 40 ms left are cut to the 1 ms quiet gap; at 49.5 ms the
            // wait is 0.5 ms, and past 50 ms it is zero.
            auto left = std::clamp<Clock::duration>(BatchLimit - (Clock::now() - batch_start), Clock::duration::zero(),
                                                    QuietGap);
            auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
            wait.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        }
        // With nothing pending there is no timeout, and the thread sleeps until a change or a
        // wake-up.
        int ready = ::ppoll(fds, 2, pending ? &wait : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "Watcher: %s\n", io_error_text(errno).c_str());
            return;
        }
        if (fds[1].revents & POLLIN) {
            // Reading sets the eventfd's counter back to zero; otherwise the next poll would
            // return immediately.
            std::uint64_t count;
            (void)!::read(m_wake_fd, &count, sizeof count);
        }
        if (m_stopping.load())
            return;
        // read_available must stand before the test of pending: the queue has to be drained during
        // a batch too, while the start time is set by the batch's first read alone.
        if (!held && (fds[0].revents & POLLIN) && read_available() && !pending) {
            pending = true;
            batch_start = Clock::now();
        }
        // No descriptor ready means the quiet gap passed; the second test ends a batch that a
        // steady stream keeps open.
        if (pending && (ready == 0 || Clock::now() - batch_start >= BatchLimit)) {
            flush();
            pending = false;
        }
    }
}

}

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavelu::filesystem {

/// One change noticed in a watched folder, or one failure of the watching itself: it
/// carries either paths or an error text, never both.
struct FileEvent {
    /// From 1 up, never reused while the program runs.
    std::uint64_t sequence = 0;
    /// As the watcher reported them, made text (U+FFFD for bytes that are not UTF-8).
    std::vector<std::string> paths;
    std::optional<std::string> error;

    bool operator==(const FileEvent&) const = default;
};

/// How many events the ring keeps, however slowly the windows poll.
inline constexpr std::size_t EventRingCapacity = 256;

/// The last events of the whole program, oldest first, shared by every window: reading
/// never removes anything, so each window reads it with its own last sequence.
struct EventRing {
    /// The last number given; 0 before the first event.
    std::uint64_t sequence = 0;
    std::deque<FileEvent> events;
};

/// The ring behind its own lock, shared by the engine, the watcher thread and the
/// indexer threads. The lock is held only for the caller's closure.
class SharedEventRing {
public:
    template<typename F>
    decltype(auto) with(F&& f)
    {
        std::lock_guard lock(m_lock);
        return f(m_ring);
    }

private:
    std::mutex m_lock;
    EventRing m_ring;
};

/// Appends one event under the next number and drops the oldest beyond the capacity.
/// The caller holds the ring's lock.
void push_file_event(EventRing& ring, std::vector<std::string> paths, std::optional<std::string> error);

/// Copies of the events numbered above `after`, oldest first. The caller holds the lock.
std::vector<FileEvent> events_after(const EventRing& ring, std::uint64_t after);

}

#include "filesystem/event_ring.h"

#include <algorithm>

namespace kavelu::filesystem {

void push_file_event(EventRing& ring, std::vector<std::string> paths, std::optional<std::string> error)
{
    ring.sequence += 1;
    ring.events.push_back(FileEvent { ring.sequence, std::move(paths), std::move(error) });
    while (ring.events.size() > EventRingCapacity)
        ring.events.pop_front();
}

std::vector<FileEvent> events_after(const EventRing& ring, std::uint64_t after)
{
    // Numbers rise by one along the ring, so the first wanted event is found by search.
    auto first = std::partition_point(ring.events.begin(), ring.events.end(),
                                      [&](const FileEvent& event) { return event.sequence <= after; });
    return std::vector<FileEvent>(first, ring.events.end());
}

}

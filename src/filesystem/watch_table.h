#pragma once

#include <compare>
#include <map>
#include <memory>
#include <string>

#include "filesystem/event_ring.h"

namespace kavelu::filesystem {

class InotifyWatcher;
using WatchId = std::uint64_t;

/// A folder and whether everything under it is watched too. The same folder may be
/// watched once in each mode, and each watch then reports its own events.
struct WatchKey {
    std::string folder;
    bool recursive = false;
    auto operator<=>(const WatchKey&) const = default;
};

/// The engine's active watches, behind the watches lock. The watcher is started with
/// the first watch and lives as long as the table.
struct WatchTable {
    std::shared_ptr<InotifyWatcher> watcher;
    std::map<WatchKey, WatchId> active;
};

}

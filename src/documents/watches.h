#pragma once

#include <set>
#include <string>

#include "engine.h"
#include "filesystem/watch_table.h"

namespace kavelu::filesystem {

/// The watches the interface needs now: every window's workspace (recursive), the
/// folder of every open document with a path (its own entries) and the user themes
/// folder (recursive) when it exists.
std::set<WatchKey> wanted_watches(Engine& engine);

/// Brings the active watches in line with the wanted set, starting and stopping only
/// those that differ. A folder that cannot be watched becomes one error event in the
/// ring and stays unwatched until the next refresh; the caller never fails for it.
/// Takes the workspaces lock, the document map and document locks, then the watches
/// lock: callers hold no document lock (they may hold the file operations lock).
void refresh_watches(Engine& engine);

/// Stops every watch, of either mode, whose folder is `path` or lies under it; called
/// before a folder is renamed, moved or trashed, with `refresh_watches` after.
void unwatch_under(Engine& engine, const std::string& path);

/// For tests: while held, the watcher reads nothing and the kernel's queue fills.
void hold_watch_reading(Engine& engine, bool held);

}

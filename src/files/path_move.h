#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine.h"
#include "records/enumerations.h"

namespace kavelu::filesystem {

/// Where a moved item went.
struct Moved {
    std::string path;
    /// Where the item that stood at the target was parked; none when nothing was.
    std::optional<std::string> replaced;
    /// 1-based lines of the moved Markdown file's relative links that no longer reach
    /// their target, one per link, in document order.
    std::vector<std::uint64_t> broken;
};

/// Moves a file or folder into the folder `to`, all under `file_lock`. A taken name is
/// "backend.nameTaken" unless `collision` says to keep both (the next free numbered
/// name) or to replace (the old item is parked in the destination). A failed move puts
/// a parked item back; nothing is ever overwritten. Open documents, recent entries,
/// marks and history follow the items; no document's text changes.
Result<Moved> handle_move_path(Engine& engine, const std::string& from, const std::string& to,
                               std::optional<records::CollisionAnswer> collision);

}

#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "conflicts/file_status.h"
#include "filesystem/event_ring.h"

namespace kavelu::watches {

/// The `events` reply: `sequence`, `paths` and `error` of each event, oldest first.
nlohmann::json write_change_events(const std::vector<filesystem::FileEvent>& events);

/// One `FileStatus` object; `info` is left out when the document did not follow a
/// renamed file. A new path that is not valid UTF-8 cannot be written (`Invalid`).
Result<nlohmann::json> write_file_status(const conflicts::FileStatus& status);

}

#pragma once

#include <string>

#include "base/result.h"
#include "engine.h"
#include "records/edit_records.h"
#include "search/workspace_search.h"

namespace kavelu::search {

/// The body of the `search` command for the calling window: looks up its workspace
/// ("ui.searchNeedsWorkspace" without one), reads `showTextFiles`, registers a new
/// cancel flag under `id` (replacing, without raising, one already there), runs
/// `search_workspace` on the calling thread and then removes its own registration.
Result<void> run_workspace_search(Engine& engine, const std::string& label, const std::string& id,
                                  const records::Query& query, const SearchChannel& channel);

}

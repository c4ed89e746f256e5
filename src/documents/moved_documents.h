#pragma once

#include <string>

#include "engine.h"

namespace kavelu::filesystem {

/// Lets everything that knows an item by its path follow it from `from` to `to`: each
/// open document at or under `from` takes its new path and a fresh stamp (none when
/// it cannot be read) and is no longer marked missing; then the recent entries,
/// authorship marks and version history follow. Failures of the stored records are
/// dropped: the move itself has happened.
void follow_moved_documents(Engine& engine, const std::string& from, const std::string& to);

/// `path` with its leading `from` replaced by `to`; `path` must lie at or under `from`.
std::string moved_path(const std::string& path, const std::string& from, const std::string& to);

}

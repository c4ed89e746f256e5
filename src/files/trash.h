#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "engine.h"

namespace kavelu::filesystem {

/// A path the trash did not take, as the request named it, and why.
struct TrashFailure {
    std::string path;
    Error error;
};

/// Sends one item to the desktop's trash (never deleting it instead); a parking
/// folder emptied by it goes too. "backend.ioFailure" (`operation` "ui.delete") with
/// the trash's text when it refuses.
Result<void> move_to_trash(const std::string& path);

/// Trashes each path in order under `file_lock`, going on after a failure; gives the
/// failures only, in request order.
std::vector<TrashFailure> handle_trash(Engine& engine, const std::vector<std::string>& paths);

}

#pragma once

#include <optional>
#include <string>

namespace kavelu::platform {

/// Moves an item (given by absolute path) to the desktop's trash, from which the
/// writer can restore it. Never deletes instead: when the trash refuses, the item
/// stays where it is and the answer is the trash's own text, which begins
/// "Error during a `trash` operation: ".
std::optional<std::string> move_to_recycle_bin(const std::string& path);

}

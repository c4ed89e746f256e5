#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavelu::screenshots {

/// The hot key in force: the accelerator last asked for (kept when registering failed)
/// and whether it is registered with the system now.
struct ShortcutState {
    std::optional<std::string> accelerator;
    bool registered { false };
};

/// Modifier words ("Control", "Alt", "Shift", "Super") joined to one key of ASCII
/// letters and digits by "+"; at most 64 bytes, and Shift alone is no hot key.
bool is_valid_accelerator(std::string_view text);

}

#pragma once

#include <string>

#include "commands/result.h"

namespace kavelu::platform {

/// Opening with the system's default handler and revealing in the file manager.
/// Targets are handed over as arguments, never through a shell command line.
class SystemShell {
public:
    virtual ~SystemShell() = default;
    virtual Result<void> open_with_default_handler(const std::string& target) = 0;
    /// Shows the file selected in its folder (falls back to opening the folder).
    virtual Result<void> reveal_in_file_manager(const std::string& path) = 0;
};

}

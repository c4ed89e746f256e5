#pragma once

#include <string>

#include "base/result.h"

namespace kavelu::platform {

/// Opening with the system's default handler and showing items in the file manager.
/// Targets are handed over as arguments, never through a shell command line, and
/// nothing started is waited for.
class SystemShell {
public:
    virtual ~SystemShell() = default;
    /// Opens an address or a file with the handler the desktop has for it; `Io` with
    /// the system's text when no handler could be started.
    virtual Result<void> open_with_default_handler(const std::string& target) = 0;
    /// Shows the item selected in a window of its folder (or, failing that, opens the
    /// folder); `Io` when neither could be started.
    virtual Result<void> reveal_in_file_manager(const std::string& path) = 0;
    /// Opens the folder itself in the file manager; `Io` when it could not be started.
    virtual Result<void> open_folder(const std::string& path) = 0;
};

}

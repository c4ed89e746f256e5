#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavelu::platform {

struct FileFilter {
    std::string name;
    /// Extensions without the dot; empty means every file.
    std::vector<std::string> extensions;
};

struct PathDialog {
    bool directory { false };
    bool save { false };
    std::optional<std::string> suggested;
    std::vector<FileFilter> filters;
};

/// The native open and save dialogs, on the main loop. The callback gets the chosen
/// path, or nothing when the writer cancelled.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void choose_path(const std::string& window_label, PathDialog dialog,
                             std::function<void(std::optional<std::string>)> done) = 0;
};

}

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
    /// The dialog's title in the interface language; empty gives the program's name.
    std::string title;
    bool directory { false };
    bool save { false };
    std::optional<std::string> suggested;
    std::vector<FileFilter> filters;
    /// An open dialog for files (not a folder) that lets the writer choose several at once.
    bool multiple { false };
};

/// The native open and save dialogs, on the main loop. The callback gets the chosen
/// path, or nothing when the writer cancelled.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void choose_path(const std::string& window_label, PathDialog dialog,
                             std::function<void(std::optional<std::string>)> done) = 0;
    /// The paths chosen in one dialog, in the dialog's order; empty when the writer
    /// cancelled. A platform without a dialog for several files offers one.
    virtual void choose_paths(const std::string& window_label, PathDialog dialog,
                              std::function<void(std::vector<std::string>)> done)
    {
        choose_path(window_label, std::move(dialog), [done = std::move(done)](std::optional<std::string> path) {
            done(path ? std::vector<std::string> { *path } : std::vector<std::string> {});
        });
    }
};

}

#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kavelu::session {

/// The files and folders named by the first start and by every later start handed
/// over to this one, in command-line order, each start after the earlier ones (a
/// folder's path ends in "/"). Taken whole by the focused window, so each path reaches
/// exactly one window.
class LaunchFiles {
public:
    void append(const std::vector<std::string>& paths);
    /// Removes and returns every waiting path.
    std::vector<std::string> take();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

}

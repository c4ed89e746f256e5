/*
 * Both methods hold the mutex for their whole body, so a start's paths go in together and leave
 * together.
 */
#include "session/launch_files.h"

#include <utility>

namespace kavelu::session {

void LaunchFiles::append(const std::vector<std::string>& paths)
{
    std::lock_guard lock(m_mutex);
    m_paths.insert(m_paths.end(), paths.begin(), paths.end());
}

std::vector<std::string> LaunchFiles::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_paths, {});
}

}

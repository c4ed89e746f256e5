#pragma once

#include <string>
#include <sys/stat.h>

namespace kavelu::filesystem {

/// Whether a file is read-only: no write permission for anyone in its mode, or none for
/// this process (a read-only mount, a file owned by someone else). The mode decides
/// even for a process that could write anyway, as one running as root.
bool is_read_only_file(const std::string& path, const struct stat& info);

}

/*
 * Tests the mode's write bits, then asks access, counting only refusals: a path that is missing by
 * then is not read-only.
 */
#include "filesystem/read_only.h"

#include <cerrno>
#include <unistd.h>

namespace kavelu::filesystem {

bool is_read_only_file(const std::string& path, const struct stat& info)
{
    if ((info.st_mode & 0222) == 0)
        return true;
    return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

}

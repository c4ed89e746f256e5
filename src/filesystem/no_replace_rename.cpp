/*
 * Tries the kernel's own no-replace rename first; only EINVAL, its answer to an unsupported flag,
 * leads to the fallback built from `link`, `unlink` and `rename`.
 */
#include "filesystem/no_replace_rename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavelu::filesystem {

namespace {

int rename_without_the_flag(const std::string& from, const std::string& to)
{
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode)) {
        // `link` fails with EEXIST on a taken name, so checking and claiming it are one step.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0)
                return 0;
            // Kept before the cleanup `unlink` can overwrite `errno`.
            int error = errno;
            (void)::unlink(to.c_str());
            return error;
        }
        // Only a file system without hard links goes on to the last-look rename.
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
            return errno;
    }
    // `lstat` does not follow links, so even a dangling link counts as taken.
    if (::lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}

int rename_no_replace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    return rename_without_the_flag(from, to);
}

}

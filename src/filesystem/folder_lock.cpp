#include "filesystem/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace kavelu::filesystem {

Result<FolderLock> FolderLock::take(const std::string& folder, const std::string& file)
{
    std::string path = folder + "/" + file;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(Error::io(io_error_text(errno) + ": " + path));
    // A lock of the open file, not of the process: a second copy of the program, and
    // a second engine in the same process, are both refused while this one holds it.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error == EINTR)
            continue;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return fail(Error::localized(LocalizedMessage("backend.dataFolderBusy").message_with_path(folder)));
        return fail(Error::io(io_error_text(error) + ": " + path));
    }
    return FolderLock(fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}

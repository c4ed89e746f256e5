/*
 * Opens a path as a regular file and hands back its descriptor in an owner that closes it. The
 * type is tested twice, by path before opening and on the descriptor after, since the path may
 * name something else by then.
 */
#include "filesystem/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/utf8.h"
#include "filesystem/paths.h"

namespace kavelu::filesystem {

OpenFile::~OpenFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept
{
    // Assigning to itself must not close the descriptor it is to keep; the -1 left in the other
    // stops its destructor from closing the same one.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Error not_regular_file_error(const std::string& path)
{
    std::string_view name = file_name_of(path);
    std::string shown = name.empty() ? path : std::string(name);
    return Error::localized(LocalizedMessage("backend.notRegularFile").message_with_str("name", text::utf8_lossy(shown)));
}

Result<OpenFile> open_regular_file(const std::string& path, struct stat& status)
{
    if (::stat(path.c_str(), &status) != 0)
        return fail(Error::io_from_errno(errno));
    if (!S_ISREG(status.st_mode))
        return fail(not_regular_file_error(path));
    // O_NOCTTY: a terminal named by the path never becomes the program's own.
    OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return fail(Error::io_from_errno(errno));
    if (::fstat(file.get(), &status) != 0)
        return fail(Error::io_from_errno(errno));
    if (!S_ISREG(status.st_mode))
        return fail(not_regular_file_error(path));
    // Clears only O_NONBLOCK and keeps the other status flags.
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(Error::io_from_errno(errno));
    return file;
}

}

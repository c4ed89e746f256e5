#pragma once

#include <string>
#include <sys/stat.h>
#include <utility>

#include "base/result.h"

namespace kavelu::filesystem {

/// An open file descriptor, closed when it goes.
class OpenFile {
public:
    explicit OpenFile(int fd = -1) : m_fd(fd) { }
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

/// "backend.notRegularFile" naming the path's last component: a folder, a FIFO, a
/// socket or a device node where a file was meant.
Error not_regular_file_error(const std::string& path);

/// Opens a regular file for reading, links followed. Anything else is refused before
/// it is opened (opening a device can act on it), and the open itself never waits: it
/// is made without blocking, so a FIFO or a device that takes the path's place after
/// the check is refused at once, not waited on; the descriptor is then made blocking
/// again for the reads. Anything but a regular file is `not_regular_file_error`; a
/// failure to reach or open it is `Io` with the system's text. `status` receives what
/// the descriptor names.
Result<OpenFile> open_regular_file(const std::string& path, struct stat& status);

}

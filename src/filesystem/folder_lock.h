#pragma once

#include <string>

#include "base/result.h"

namespace kavelu::filesystem {

/// A lock on a folder held through a lock file inside it, for as long as the value
/// lives: the system lets it go when the process ends, however it ends, so a crash
/// never leaves the folder locked.
class FolderLock {
public:
    /// Takes the lock on `file` (made when missing) without waiting. "backend.dataFolderBusy"
    /// with the value `path` (the folder) when another holder has it; `Io` when the
    /// file cannot be made or locked.
    static Result<FolderLock> take(const std::string& folder, const std::string& file);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : m_fd(fd) { }
    int m_fd = -1;
};

}

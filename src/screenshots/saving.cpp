/*
 * Saves a picture through the atomic file writer, after testing the target for write access, and
 * wraps either failure in the same localized error.
 */
#include "screenshots/saving.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "filesystem/file_writer.h"

namespace kavelu::screenshots {

namespace {

Error save_failure(const std::string& path, std::string detail)
{
    return Error::localized(LocalizedMessage("backend.ioFailure")
                                .message_with_label("operation", "ui.save")
                                .message_with_path(path)
                                .message_with_io_detail(std::move(detail)));
}

}

Result<void> save_picture_file(const std::string& path, const std::string& png)
{
    std::filesystem::path target(path);
    struct stat st;
    // A rename needs write access to the folder, not to the file, so without this test a read-only
    // picture would be replaced. The mode bits are tested as well because access() lets root
    // through: 0444 & 0222 is 0, hence refused. A target that doesn't exist yet passes.
    if (::stat(path.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
        return fail(save_failure(path, display_error(Error::io_from_errno(EACCES))));
    auto written = filesystem::write_file_atomically(target.parent_path().string(), target.filename().string(), png);
    if (!written)
        return fail(save_failure(path, display_error(written.error())));
    return {};
}

}

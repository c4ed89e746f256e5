#include "filesystem/folders.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "filesystem/page_paths.h"
#include "filesystem/paths.h"

namespace kavelu::filesystem {

namespace {

constexpr std::uint64_t NumberedFolderLimit = 999;

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

bool is_left_out_name(std::string_view name)
{
    return name.starts_with('.') || name == "target" || name == "node_modules";
}

// The entry's kind as enumerated; a file system that does not say is asked without
// following a link.
unsigned char entry_type(DIR* folder, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type;
    struct stat info;
    if (::fstatat(::dirfd(folder), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    if (S_ISDIR(info.st_mode))
        return DT_DIR;
    if (S_ISLNK(info.st_mode))
        return DT_LNK;
    return DT_REG;
}

// The next raw entry; none at the end. A read error fails the listing.
Result<const dirent*> next_entry(DIR* folder)
{
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry && errno != 0)
        return fail(Error::io_from_errno(errno));
    return entry;
}

}

Result<DirectoryPage> handle_directory(const std::string& workspace, const std::string& path, std::uint64_t offset,
                                       bool show_text_files)
{
    TRY(require_absolute_path(path));
    std::string folder = TRY(resolve_path(path));
    std::string root = TRY(resolve_path(workspace));
    if (!is_at_or_under(folder, root))
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "ui.workspace")));
    OpenFolder listing(::opendir(folder.c_str()));
    if (!listing)
        return fail(Error::io_from_errno(errno));
    DirectoryPage page;
    std::uint64_t consumed = 0;
    for (; consumed < offset; ++consumed) {
        if (!TRY(next_entry(listing.get())))
            return page;
    }
    std::string prefix = folder == "/" ? "/" : folder + "/";
    while (const dirent* entry = TRY(next_entry(listing.get()))) {
        ++consumed;
        std::string_view name = entry->d_name;
        if (is_left_out_name(name))
            continue;
        unsigned char type = entry_type(listing.get(), *entry);
        if (type == DT_LNK)
            continue;
        bool directory = type == DT_DIR;
        if (!directory && !is_document_file(name, show_text_files))
            continue;
        page.entries.push_back({ std::string(name), prefix + std::string(name), directory });
        if (page.entries.size() == DirectoryPageSize) {
            page.next = consumed;
            return page;
        }
    }
    return page;
}

Result<std::string> handle_create_directory(const std::string& path)
{
    TRY(require_absolute_path(path));
    std::string_view name = file_name_of(path);
    if (!is_valid_file_name(name))
        return fail(localized_error("backend.invalidName"));
    for (std::uint64_t i = 1; i <= NumberedFolderLimit; ++i) {
        std::string candidate = i == 1 ? path : numbered_name(path, i, true);
        if (::mkdir(candidate.c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST)
            return fail(Error::localized(LocalizedMessage("backend.ioFailure")
                                             .message_with_label("operation", "ui.newFolder")
                                             .message_with_path(path)
                                             .message_with_io_detail(errno)));
    }
    return fail(Error::localized(LocalizedMessage("backend.nameTaken").message_with_str("name", name)));
}

Result<void> handle_remove_directory(const std::string& path)
{
    TRY(require_absolute_path(path));
    if (::rmdir(path.c_str()) != 0)
        return fail(io_failure_error("ui.delete", path, errno));
    return {};
}

}

/*
 * Finds the user's data folder from the environment and carries over data kept under an earlier
 * identifier. The folder is moved before the database, because the earlier database file is looked
 * for inside the data folder, which may exist only after the first move. The moves are renames
 * that refuse an existing target, and their failures are not reported.
 */
#include "startup/data_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace kavelu::startup {

namespace {

// Looks at the link itself, so even a dangling link in the target's place counts as present and
// stops a move.
bool exists_without_following(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A link to a directory does not pass: only a folder that really stands here is moved.
bool is_real_directory(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A rename that never replaces an existing target, so a racing start cannot lose data.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

void move_earlier_folder(const std::filesystem::path& data_folder)
{
    if (exists_without_following(data_folder) || !data_folder.has_parent_path())
        return;
    auto earlier = data_folder.parent_path() / EarlierApplicationId;
    if (is_real_directory(earlier))
        rename_no_replace(earlier, data_folder);
}

void move_earlier_database(const std::filesystem::path& data_folder)
{
    auto main_file = data_folder / DatabaseFileName;
    auto earlier_main = data_folder / EarlierDatabaseFileName;
    if (exists_without_following(main_file) || !exists_without_following(earlier_main))
        return;
    auto wal = data_folder / (std::string(DatabaseFileName) + "-wal");
    auto earlier_wal = data_folder / (std::string(EarlierDatabaseFileName) + "-wal");
    // A log already under the new name belongs to no database we know; moving the
    // earlier main file beside it would have SQLite replay it onto the wrong pages.
    if (exists_without_following(wal))
        return;
    if (!rename_no_replace(earlier_main, main_file))
        return;
    // Without an earlier log the main file alone completes the move. When there is one and it
    // cannot follow, the main file goes back to its earlier name, since a database parted from its
    // log would lose the changes held only there.
    if (exists_without_following(earlier_wal) && !rename_no_replace(earlier_wal, wal))
        rename_no_replace(main_file, earlier_main);
}

}

Result<std::filesystem::path> resolve_data_folder()
{
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty value fails this test just as a relative one does, and HOME is tried next.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/')
            return fail(Error::io("the data folder cannot be found: neither XDG_DATA_HOME nor HOME names a folder"));
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / ApplicationId;
}

void migrate_data_folder(const std::filesystem::path& data_folder)
{
    move_earlier_folder(data_folder);
    move_earlier_database(data_folder);
}

}

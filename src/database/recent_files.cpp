/*
 * Keeps the table of recently opened paths and mirrors part of it into the desktop's own list. The
 * writing functions change the table under the database lock and turn to the desktop once the
 * lock's block has ended. Recording adds a single path there; forgetting, clearing and renaming
 * rebuild the list through sync_shell_recent_documents, which reads the table back with
 * list_recent. A failed table write returns before the desktop is touched.
 */
#include "database/recent_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "database/authorship_store.h"
#include "database/database.h"
#include "database/history_store.h"
#include "database/rows.h"
#include "database/stored_path.h"

namespace kavelu::database {

bool has_markdown_extension(std::string_view path)
{
    auto const slash = path.rfind('/');
    auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return extension == "md" || extension == "mkd" || extension == "mdown" || extension == "markdown";
}

// stat follows symbolic links: a link to a file passes, a dangling link does not, and a directory
// named "x.md" is refused.
static bool is_existing_file(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Directories pass here, unlike in is_existing_file, because list_recent asks this about entries
// of either kind.
static bool is_readable_entry(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

Result<void> record_recent(Database& database, std::string_view path, std::string_view kind, ShellRecentDocuments* shell)
{
    auto const text = path_text(path);
    {
        auto locked = database.lock();
        // A path seen before is updated in place and keeps its rowid, the tie-breaker in
        // list_recent for paths opened within the same second.
        auto statement = TRY(locked->prepare("INSERT INTO recent VALUES(?1,?2,unixepoch()) ON CONFLICT(path) DO UPDATE SET kind=excluded.kind,opened=excluded.opened"));
        TRY(statement.bind_text(1, text));
        TRY(statement.bind_text(2, kind));
        TRY(statement.run());
    }
    if (shell && kind == RecentFileKind && has_markdown_extension(text) && is_existing_file(text))
        shell->add(text);
    return {};
}

Result<std::vector<Recent>> list_recent(Database& database)
{
    auto locked = database.lock();
    // The 20 repeats RecentLimit, which sync_shell_recent_documents counts with; change the two
    // together.
    auto statement = TRY(locked->prepare("SELECT path,kind FROM recent ORDER BY opened DESC,rowid DESC LIMIT 20"));
    std::vector<Recent> entries;
    while (TRY(statement.step())) {
        Recent entry;
        entry.path = TRY(statement.text(0));
        entry.kind = TRY(statement.text(1));
        entry.missing = !is_readable_entry(entry.path);
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<void> forget_recent(Database& database, std::string_view path, ShellRecentDocuments* shell)
{
    {
        auto locked = database.lock();
        auto statement = TRY(locked->prepare("DELETE FROM recent WHERE path=?1"));
        TRY(statement.bind_text(1, path_text(path)));
        TRY(statement.run());
    }
    sync_shell_recent_documents(database, shell);
    return {};
}

Result<void> clear_recent(Database& database, ShellRecentDocuments* shell)
{
    {
        auto locked = database.lock();
        TRY(locked->execute("DELETE FROM recent"));
    }
    sync_shell_recent_documents(database, shell);
    return {};
}

Result<bool> is_recent(Database& database, std::string_view path)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT 1 FROM recent WHERE path=?1"));
    TRY(statement.bind_text(1, path_text(path)));
    return statement.step();
}

Result<void> rename_recent_paths(Database& database, std::string_view from, std::string_view to, ShellRecentDocuments* shell)
{
    bool moved = false;
    {
        auto locked = database.lock();
        std::vector<std::string> stored;
        {
            // The paths are read in full and the SELECT is closed before the first UPDATE, so no
            // query runs over rows that are being renamed.
            auto statement = TRY(locked->prepare("SELECT path FROM recent"));
            stored = TRY(collect_text_column(statement));
        }
        for (auto const& [old_path, new_path] : collect_history_paths(stored, path_text(from), path_text(to))) {
            // The new path may already have a row; OR REPLACE deletes that one instead of failing
            // on the primary key, and the moved row keeps its own kind and time.
            auto statement = TRY(locked->prepare("UPDATE OR REPLACE recent SET path=?2 WHERE path=?1"));
            TRY(statement.bind_text(1, old_path));
            TRY(statement.bind_text(2, new_path));
            TRY(statement.run());
            moved = true;
        }
    }
    if (moved)
        sync_shell_recent_documents(database, shell);
    TRY(rename_authorship_paths(database, from, to));
    return move_history_paths(database, from, to);
}

// Paths that name the same file component by component ("/a//b" and "/a/b").
static bool same_components(std::string_view a, std::string_view b)
{
    // A result that is present but not empty is no match.
    auto const moved = moved_path(a, b, "");
    return moved && moved->empty();
}

void sync_shell_recent_documents(Database& database, ShellRecentDocuments* shell)
{
    if (!shell)
        return;
    // If the table cannot be read, the desktop's list stays as it was, because clear() comes
    // later.
    auto entries = list_recent(database);
    if (!entries)
        return;
    std::vector<std::string> kept;
    for (auto const& entry : *entries) {
        if (kept.size() >= static_cast<std::size_t>(RecentLimit))
            break;
        // Filtering follows the listing's limit: with 5 workspaces among the newest 20 rows, at
        // most 15 files reach the desktop.
        if (entry.kind != RecentFileKind || !has_markdown_extension(entry.path) || !is_existing_file(entry.path))
            continue;
        // Entries run newest first, so of two spellings of one path the newer is kept.
        bool const seen = std::any_of(kept.begin(), kept.end(), [&](auto const& path) { return same_components(path, entry.path) && same_components(entry.path, path); });
        if (!seen)
            kept.push_back(entry.path);
    }
    shell->clear();
    // With c newest, kept holds c, b, a and the desktop receives a, b, c.
    for (auto path = kept.rbegin(); path != kept.rend(); ++path)
        shell->add(*path);
}

}

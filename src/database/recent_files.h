#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kavelu::database {

class Database;

/// The desktop's own list of recent documents, which follows the `recent` table
/// for Markdown files. The platform layer implements it; it reports nothing back.
class ShellRecentDocuments {
public:
    virtual ~ShellRecentDocuments() = default;
    virtual void add(const std::string& path) = 0;
    /// Removes only the entries this program added.
    virtual void clear() = 0;
};

inline constexpr char const* RecentFileKind = "file";
inline constexpr char const* RecentWorkspaceKind = "workspace";
/// How many entries the listing and the desktop's list hold.
inline constexpr int RecentLimit = 20;

struct Recent {
    std::string path;
    std::string kind;
    /// The path's file-system entry could not be read when listed.
    bool missing = false;

    bool operator==(const Recent&) const = default;
};

/// Records a path (kind "file" or "workspace") with the database's clock; an
/// existing Markdown file is also added to the desktop's list. `shell` may be null.
Result<void> record_recent(Database& database, std::string_view path, std::string_view kind, ShellRecentDocuments* shell);
/// The newest 20 entries, newest first (ties: the path first recorded most recently).
Result<std::vector<Recent>> list_recent(Database& database);
Result<void> forget_recent(Database& database, std::string_view path, ShellRecentDocuments* shell);
Result<void> clear_recent(Database& database, ShellRecentDocuments* shell);
Result<bool> is_recent(Database& database, std::string_view path);
/// Lets the stored paths of `from` and everything under it follow a move, then
/// hands the same move to the authorship marks and the version history.
Result<void> rename_recent_paths(Database& database, std::string_view from, std::string_view to, ShellRecentDocuments* shell);
/// Rebuilds the desktop's list from the table: the newest existing Markdown files,
/// each once, the newest added last. Never fails to its caller.
void sync_shell_recent_documents(Database& database, ShellRecentDocuments* shell);

/// md, mkd, mdown or markdown, in any ASCII letter case.
bool has_markdown_extension(std::string_view path);

}

/*
 * Keeps which folder each window has open and lists the indexed documents in it. handle_workspace
 * stores the resolved folder under the window's label, and handle_files reads it back through
 * window_workspace. The map is reached only through its with call, and the listing comes from
 * database rows, not from the disk.
 */
#include "files/workspace.h"

#include <sys/stat.h>

#include "database/database.h"
#include "database/recent_files.h"
#include "database/settings_rows.h"
#include "database/workspace_rows.h"
#include "documents/watch_control.h"
#include "filesystem/page_paths.h"
#include "filesystem/paths.h"
#include "search/workspace_index.h"

namespace kavelu::filesystem {

std::optional<std::string> window_workspace(Engine& engine, const std::string& label)
{
    return engine.workspaces.with([&](auto& map) -> std::optional<std::string> {
        auto found = map.find(label);
        if (found == map.end())
            return std::nullopt;
        return found->second.native();
    });
}

Result<std::string> handle_workspace(Engine& engine, const std::string& label, const std::string& path)
{
    TRY(require_absolute_path(path));
    auto resolved = resolve_path(path);
    if (!resolved)
        return fail(Error::localized(LocalizedMessage("backend.ioFailure")
                                         .message_with_label("operation", "ui.openWorkspace")
                                         .message_with_path(path)
                                         .message_with_io_detail(resolved.error().text())));
    // stat follows symbolic links, and a folder that vanished after resolving gets the same answer
    // as a plain file.
    struct stat info;
    if (::stat(resolved->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail(localized_error("backend.chooseDirectory"));
    // Set before the watches and the indexer start. Assigning by label replaces the window's
    // earlier folder and leaves the other windows alone.
    engine.workspaces.with([&](auto& map) { map[label] = *resolved; });
    auto& database = *TRY(engine_database(engine));
    TRY(database::record_recent(database, *resolved, database::RecentWorkspaceKind, nullptr));
    restart_watches(engine);
    search::start_workspace_indexer(engine, label, *resolved);
    return std::move(*resolved);
}

Result<std::vector<std::string>> handle_files(Engine& engine, const std::string& label)
{
    auto folder = window_workspace(engine, label);
    if (!folder)
        return std::vector<std::string> {};
    auto& database = *TRY(engine_database(engine));
    auto settings = TRY(database::load_settings(database));
    auto rows = TRY(database::list_workspace_file_paths(database, *folder));
    std::vector<std::string> kept;
    for (auto& path : rows) {
        // The limit counts kept paths, not rows: if 25000 of 30000 rows pass the filter, the first
        // 20000 of those are returned, in row order.
        if (kept.size() == WorkspaceFilesLimit)
            break;
        if (is_markdown_extension(path) || (settings.show_text_files && is_text_extension(path)))
            kept.push_back(std::move(path));
    }
    return kept;
}

}

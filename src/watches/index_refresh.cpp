/*
 * Turns file events into changes to the database's index of one window's workspace. Each path is
 * judged by what is on disk now, not by what the event says about it. Paths that are gone are
 * removed one by one on the way, while existing files are gathered and stored in one call at the
 * end.
 */
#include "watches/index_refresh.h"

#include <optional>
#include <sys/stat.h>

#include "database/workspace_rows.h"
#include "filesystem/paths.h"

namespace kavelu::filesystem {

namespace {

std::optional<std::string> workspace_of(Engine& engine, const std::string& label)
{
    return engine.workspaces.with([&](auto& workspaces) -> std::optional<std::string> {
        auto found = workspaces.find(label);
        if (found == workspaces.end())
            return std::nullopt;
        return found->second.native();
    });
}

}

void refresh_index_paths(Engine& engine, const std::string& label, const std::vector<FileEvent>& events)
{
    auto workspace = workspace_of(engine, label);
    if (!workspace || !engine.database)
        return;
    auto& database = *engine.database;
    std::vector<database::IndexedFile> present;
    for (const auto& event : events) {
        for (const auto& path : event.paths) {
            if (!is_at_or_under(path, *workspace) || !(is_markdown_extension(path) || is_text_extension(path)))
                continue;
            struct stat info;
            // `stat` follows symbolic links, so a link to a regular file is indexed; a folder
            // called "notes.md" is treated like a missing file.
            if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                (void)database::remove_workspace_file(database, *workspace, path);
                continue;
            }
            present.push_back({ path, static_cast<std::int64_t>(info.st_size) });
        }
    }
    if (!present.empty())
        (void)database::store_workspace_files(database, *workspace, present);
}

}

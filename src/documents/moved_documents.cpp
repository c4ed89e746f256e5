/*
 * Moves open documents and stored records along when an item's path changes. Each affected
 * document gets its new path first, and its fresh stamp is then read from there, so the item must
 * already have moved on disk.
 */
#include "documents/moved_documents.h"

#include "database/recent_files.h"
#include "documents/open_document.h"
#include "filesystem/file_stamp.h"
#include "filesystem/paths.h"

namespace kavelu::filesystem {

// With `from` "/a/b/" and `to` "/c", "/a/b/x.md" loses "/a/b" and its slash and becomes "/c/x.md".
// Equal lengths mean the item itself, which holds only because `path` lies at or under `from`.
std::string moved_path(const std::string& path, const std::string& from, const std::string& to)
{
    std::string_view folder = from;
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (path.size() == folder.size())
        return to;
    std::string_view rest = std::string_view(path).substr(folder == "/" ? 1 : folder.size() + 1);
    return to == "/" ? "/" + std::string(rest) : to + "/" + std::string(rest);
}

void follow_moved_documents(Engine& engine, const std::string& from, const std::string& to)
{
    // Locks every open document in turn under the map lock, so the caller must hold no document's
    // lock.
    engine.documents.with([&](DocumentMap& map) {
        for (auto& [id, handle] : map) {
            std::lock_guard lock(handle->lock);
            Document& document = handle->document;
            if (!document.path || !is_at_or_under(*document.path, from))
                continue;
            document.path = moved_path(*document.path, from, to);
            auto stamp = file_stamp(*document.path);
            document.stamp = stamp ? std::optional<FileStamp>(std::move(*stamp)) : std::nullopt;
            document.missing = false;
        }
    });
    if (engine.database)
        (void)database::rename_recent_paths(*engine.database, from, to, nullptr);
}

}

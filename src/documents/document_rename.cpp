/*
 * Renames a file or folder within its own folder, asked for by document id or by path. Both entry
 * points go through rename_entry, which settles the new name, moves the item on disk and lets the
 * records that know it by path follow. handle_rename then updates the open document it holds
 * locked, while handle_rename_path passes a file that is open on to handle_rename and renames the
 * rest itself. The engine's file lock is taken first, then a document's lock, and the watches
 * restart after a successful rename.
 */
#include "documents/document_rename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

#include "base/utf8.h"
#include "database/authorship_store.h"
#include "database/database.h"
#include "database/history_store.h"
#include "database/recent_files.h"
#include "documents/moved_documents.h"
#include "documents/open_documents.h"
#include "documents/watch_control.h"
#include "filesystem/no_replace_rename.h"
#include "filesystem/page_paths.h"
#include "filesystem/paths.h"
#include "text/white_space.h"

namespace kavelu::filesystem {

namespace {

// A target that stat cannot reach counts as free, whatever the reason; one that exists does so
// only if both names resolve to the same path. This is an early answer, and the rename itself
// still refuses a name taken since.
bool target_is_free(const std::string& path, const std::string& target)
{
    struct stat info;
    if (::stat(target.c_str(), &info) != 0)
        return true;
    auto a = resolve_path(path);
    auto b = resolve_path(target);
    return a && b && same_path(*a, *b);
}

// The rename that never replaces a name taken meanwhile.
Result<void> rename_without_replacing(const std::string& path, const std::string& target, const std::string& name)
{
    int error = rename_no_replace(path, target);
    if (error == 0)
        return {};
    if (error == EEXIST)
        return fail(Error::localized(LocalizedMessage("backend.nameTaken").message_with_str("name", name)));
    return fail(io_failure_error("ui.rename", path, error));
}

// A file's stored records follow it; the open document is its caller's business.
Result<void> follow_renamed_file(Engine& engine, const std::string& path, const std::string& target)
{
    if (!engine.database)
        return {};
    auto& database = *engine.database;
    (void)database::rename_authorship_paths(database, path, target);
    (void)database::move_history_paths(database, path, target);
    // Asked before the old entry is forgotten, since afterwards the answer would be lost; a file
    // that was not in the recent list is not added to it.
    bool recent = TRY(database::is_recent(database, path));
    (void)database::forget_recent(database, path, engine.shell_recent.get());
    if (recent)
        TRY(database::record_recent(database, target, database::RecentFileKind, engine.shell_recent.get()));
    return {};
}

}

Result<std::string> rename_entry(Engine& engine, const std::string& path, const std::string& requested)
{
    std::string name(text::trim_white_space(requested));
    if (!is_valid_file_name(name))
        return fail(localized_error("backend.invalidName"));
    struct stat info;
    bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    auto old_extension = path_extension(path);
    // Renaming "notes.md" to "draft" gives "draft.md", while "draft.txt" stays as typed. An old
    // extension that is not UTF-8 is left off, so it cannot spoil a valid name.
    if (!folder && !path_extension(name) && old_extension && text::is_valid_utf8(*old_extension))
        name += "." + std::string(*old_extension);
    auto parent = parent_of(path);
    if (!parent)
        return fail(invalid_path_error());
    // A parent of "/" already ends in the separator; joining it like the others would give
    // "//name".
    std::string target = *parent == "/" ? "/" + name : *parent + "/" + name;
    if (same_path(target, path))
        return path;
    if (!target_is_free(path, target))
        return fail(Error::localized(LocalizedMessage("backend.nameTaken").message_with_str("name", name)));
    if (!folder) {
        TRY(rename_without_replacing(path, target, name));
        TRY(follow_renamed_file(engine, path, target));
        return target;
    }
    stop_watches_under(engine, path);
    // On failure the watches must be restarted here, because the callers return on the error
    // before reaching their own restart.
    if (auto renamed = rename_without_replacing(path, target, name); !renamed) {
        restart_watches(engine);
        return fail(renamed.error());
    }
    follow_moved_documents(engine, path, target);
    return target;
}

Result<DocumentInfo> handle_rename(Engine& engine, const std::string& id, const std::string& name)
{
    std::lock_guard file_lock(engine.file_lock);
    auto handle = TRY(find_document(engine, id));
    std::unique_lock lock(handle->lock);
    Document& document = handle->document;
    if (!document.path)
        return fail(localized_error("backend.saveFirst"));
    // A document's file never renames as a folder: that road would wait on this
    // document's own lock to let it follow.
    struct stat file_info;
    if (::stat(document.path->c_str(), &file_info) == 0 && S_ISDIR(file_info.st_mode))
        return fail(invalid_path_error());
    std::string target = TRY(rename_entry(engine, *document.path, name));
    if (same_path(target, *document.path))
        return document_info(document);
    document.path = target;
    // Cleared first, so that a file whose stamp cannot be read leaves none instead of the one from
    // before the rename.
    document.stamp.reset();
    if (auto stamp = file_stamp(target))
        document.stamp = std::move(*stamp);
    document.missing = false;
    auto info = document_info(document);
    lock.unlock();
    restart_watches(engine);
    return info;
}

Result<std::string> handle_rename_path(Engine& engine, const std::string& path, const std::string& name)
{
    std::string resolved = TRY(resolve_existing_path(path));
    if (auto open = find_open_path(engine, resolved, nullptr)) {
        // The id is copied in a scope of its own: handle_rename locks this same mutex, which must
        // be free by then. A document closed in between makes it answer "backend.closed".
        std::string id;
        {
            std::lock_guard lock(open->lock);
            id = open->document.id;
        }
        auto info = TRY(handle_rename(engine, id, name));
        return info.path.value_or(resolved);
    }
    std::lock_guard file_lock(engine.file_lock);
    std::string target = TRY(rename_entry(engine, resolved, name));
    restart_watches(engine);
    return target;
}

}

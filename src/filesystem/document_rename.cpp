/*
 * Renames a file inside its own folder and moves what the database keeps about it to the new path.
 * The requested name is trimmed, checked and given an extension before the disk is touched, and
 * the database is updated only after the rename has succeeded. For an open document, handle_rename
 * does this under the engine's file lock and the document's lock, then refreshes the document's
 * path and stamp.
 */
#include "filesystem/document_rename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "database/authorship_store.h"
#include "database/database.h"
#include "database/history_store.h"
#include "database/recent_files.h"
#include "filesystem/open_documents.h"
#include "filesystem/paths.h"
#include "text/utf8.h"

namespace kavelu::filesystem {

namespace {

// White space can take several bytes in UTF-8, so the name is walked forward by code points,
// remembering where the last other character ended. For " a b " start is 1 and kept_end is 4,
// which gives "a b".
std::string trim_white_space(const std::string& name)
{
    auto is_space_at = [&](std::int32_t at, std::int32_t& next) {
        UChar32 c;
        next = at;
        U8_NEXT(name.data(), next, static_cast<std::int32_t>(name.size()), c);
        // U8_NEXT gives a negative value for ill-formed bytes; they count as ordinary characters
        // and stay in the name.
        return c >= 0 && u_isUWhiteSpace(c);
    };
    std::int32_t start = 0;
    std::int32_t next = 0;
    while (start < static_cast<std::int32_t>(name.size()) && is_space_at(start, next))
        start = next;
    std::int32_t end = start;
    std::int32_t kept_end = start;
    while (end < static_cast<std::int32_t>(name.size())) {
        bool space = is_space_at(end, next);
        end = next;
        if (!space)
            kept_end = end;
    }
    return name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(kept_end - start));
}

Error rename_failure(const std::string& path, int os_error)
{
    return Error::localized(LocalizedMessage("backend.ioFailure")
                                .message_with_label("operation", "ui.rename")
                                .message_with_str("path", path)
                                .message_with_io_detail(os_error));
}

bool target_is_free(const std::string& path, const std::string& target)
{
    struct stat info;
    if (::stat(target.c_str(), &info) != 0)
        return true;
    // An existing target is still allowed when both paths resolve to the same one, since it is
    // then the file being renamed.
    auto a = resolve_path(path);
    auto b = resolve_path(target);
    return a && b && same_path(*a, *b);
}

}

Result<std::string> rename_file_entry(Engine& engine, const std::string& path, const std::string& requested)
{
    std::string name = trim_white_space(requested);
    if (!is_valid_file_name(name))
        return fail(localized_error("backend.invalidName"));
    auto old_extension = path_extension(path);
    // "notes.md" renamed to "plan" becomes "plan.md", while "plan.txt" stays as given. An old
    // extension that is not valid UTF-8 is not carried over.
    if (!path_extension(name) && old_extension && text::is_valid_utf8(*old_extension))
        name += "." + std::string(*old_extension);
    auto folder = parent_of(path);
    if (!folder)
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path")));
    std::string target = *folder == "/" ? "/" + name : *folder + "/" + name;
    // An unchanged name succeeds without touching the disk or the database.
    if (same_path(target, path))
        return path;
    if (!target_is_free(path, target))
        return fail(Error::localized(LocalizedMessage("backend.nameTaken").message_with_str("name", name)));
    // No replacing: a file that took the name since the check is never overwritten.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return fail(Error::localized(LocalizedMessage("backend.nameTaken").message_with_str("name", name)));
        if (errno != EINVAL || ::rename(path.c_str(), target.c_str()) != 0)
            return fail(rename_failure(path, errno));
    }
    if (engine.database) {
        auto& database = *engine.database;
        (void)database::rename_authorship_paths(database, path, target);
        (void)database::move_history_paths(database, path, target);
        // Must be asked before the old entry is forgotten, so that only a file that was in the
        // recent list is recorded there under its new path.
        bool recent = TRY(database::is_recent(database, path));
        (void)database::forget_recent(database, path, engine.shell_recent.get());
        if (recent)
            TRY(database::record_recent(database, target, database::RecentFileKind, engine.shell_recent.get()));
    }
    return target;
}

Result<DocumentInfo> handle_rename(Engine& engine, const std::string& id, const std::string& name)
{
    // The file lock comes before the document's lock; code that needs both must keep this order,
    // or two threads can block each other.
    std::lock_guard file_lock(engine.file_lock);
    auto handle = TRY(find_document(engine, id));
    std::lock_guard lock(handle->lock);
    Document& document = handle->document;
    if (!document.path)
        return fail(localized_error("backend.saveFirst"));
    std::string target = TRY(rename_file_entry(engine, *document.path, name));
    if (!same_path(target, *document.path)) {
        document.path = target;
        // Cleared first, so that a stamp that cannot be read leaves none rather than the one taken
        // under the old path.
        document.stamp.reset();
        if (auto stamp = file_stamp(target))
            document.stamp = std::move(*stamp);
        document.missing = false;
    }
    return document_info(document);
}

}

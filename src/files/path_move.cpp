/*
 * Moves a file or folder into another folder without overwriting an item there. handle_move_path
 * holds the file lock throughout: it checks the paths, settles a name collision, stops the
 * watches, renames, and then lets the open documents follow. To replace an item, it first parks
 * that item in a new parking folder and tries to put it back if the move fails. The reply names
 * the final path, the parked item and the lines of links found broken.
 */
#include "files/path_move.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "documents/moved_documents.h"
#include "documents/open_documents.h"
#include "documents/watch_control.h"
#include "filesystem/no_replace_rename.h"
#include "filesystem/page_paths.h"
#include "filesystem/parking.h"
#include "filesystem/paths.h"
#include "filesystem/read_document_file.h"
#include "markdown/link_lines.h"

namespace kavelu::filesystem {

namespace {

using records::CollisionAnswer;

// How often a "keep both" move looks for a new free name when each one it found was
// taken by someone else before the rename.
constexpr int KeepBothAttempts = 64;

// Restarts the watches from its destructor, so that early returns and failures restore them as
// well as success.
struct WatchesRestarted {
    Engine& engine;
    ~WatchesRestarted() { restart_watches(engine); }
};

std::string joined(const std::string& folder, std::string_view name)
{
    // The root already ends in a separator; without this case the result would begin with "//".
    return (folder == "/" ? std::string("/") : folder + "/") + std::string(name);
}

bool exists_unfollowed(const std::string& path)
{
    // lstat does not follow links, so a link whose target is gone still counts as taking the name.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool is_plain_file(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Error name_taken(std::string_view name)
{
    return Error::localized(LocalizedMessage("backend.nameTaken").message_with_str("name", name));
}

// The moved document's text as the writer sees it: an open document's current text,
// unsaved edits included, else the file's decoded text.
std::optional<std::string> moved_text(Engine& engine, const std::string& target)
{
    if (auto open = find_open_path(engine, target, nullptr)) {
        std::lock_guard lock(open->lock);
        return open->document.text.to_string();
    }
    auto read = read_document_file(target);
    if (!read)
        return std::nullopt;
    return read->text.to_string();
}

std::vector<std::uint64_t> broken_links(Engine& engine, const std::string& target, const std::string& folder)
{
    if (!is_markdown_extension(target) || !is_plain_file(target))
        return {};
    auto text = moved_text(engine, target);
    // By now the move has succeeded, so a text that cannot be read gives an empty list instead of
    // an error.
    if (!text)
        return {};
    return markdown::find_link_lines(*text, folder);
}

// Sets the item at `target` aside in a new parking folder of `folder`; gives where
// it now lies.
Result<std::string> park_replaced_item(Engine& engine, const std::string& target, const std::string& folder)
{
    // The watches stop before the item is renamed, so none of them reports the parking as an
    // outside change.
    stop_watches_under(engine, target);
    auto parking = make_parking_folder(folder);
    if (!parking)
        return fail(io_failure_error("ui.move", target, parking.error()));
    std::string parked = joined(*parking, file_name_of(target));
    // A nonzero result is the system's error number. The new parking folder is still empty then,
    // so rmdir can take it away again.
    if (int error = rename_no_replace(target, parked)) {
        (void)::rmdir(parking->c_str());
        return fail(io_failure_error("ui.move", target, error));
    }
    follow_moved_documents(engine, target, parked);
    return parked;
}

void unpark_replaced_item(Engine& engine, const std::string& parked, const std::string& target)
{
    // If the rename back fails, for instance because the name was taken meanwhile, the item stays
    // parked and the documents keep following it there.
    if (rename_no_replace(parked, target) != 0)
        return;
    follow_moved_documents(engine, parked, target);
    remove_replaced_leftover(parked);
}

// Renames `from` onto `target`, never over an item; "keep both" looks for the next
// free name when another item took the one it found meanwhile. Gives the final
// target, or the system's error.
std::expected<std::string, int> rename_into(const std::string& from, std::string target, bool keep_both, bool folder)
{
    // Attempt 0 uses the given target and up to 64 new names follow, so at most 65 renames are
    // tried. Errors other than EEXIST end the loop at once, since another name would not help.
    for (int attempt = 0;; ++attempt) {
        int error = rename_no_replace(from, target);
        if (error == 0)
            return target;
        if (error != EEXIST || !keep_both || attempt == KeepBothAttempts)
            return std::unexpected(error);
        target = unique_target_name(target, folder);
    }
}

}

Result<Moved> handle_move_path(Engine& engine, const std::string& from_text, const std::string& to_text,
                               std::optional<CollisionAnswer> collision)
{
    std::lock_guard file_lock(engine.file_lock);
    // Declared after the file lock and so destroyed before it: the watches restart while no other
    // file operation can begin.
    WatchesRestarted restart { engine };
    std::string from = TRY(resolve_existing_path(from_text));
    std::string to = TRY(resolve_existing_path(to_text));
    std::string_view name = file_name_of(from);
    // Besides the root and a destination that is not a folder, this refuses moving an item into
    // itself, such as "/a" into "/a/b".
    if (name.empty() || from == "/" || !is_existing_folder(to) || is_at_or_under(to, from))
        return fail(invalid_path_error());
    auto parent = parent_of(from);
    // An item already in that folder counts as moved. This comes before the collision check, where
    // the item would collide with itself.
    if (parent && same_path(*parent, to))
        return Moved { from, std::nullopt, {} };

    // Asked before the rename, because afterwards nothing lies at the old path.
    bool folder = is_existing_folder(from);
    std::string target = joined(to, name);
    std::optional<std::string> replaced;
    if (exists_unfollowed(target)) {
        if (!collision)
            return fail(name_taken(name));
        if (*collision == CollisionAnswer::KeepBoth) {
            target = unique_target_name(target, folder);
        } else {
            // The item to replace may contain the source: moving "/a/b/b" into "/a" gives the
            // target "/a/b". Parking that would carry the source away with it.
            if (is_at_or_under(from, target))
                return fail(invalid_path_error());
            replaced = TRY(park_replaced_item(engine, target, to));
        }
    }

    stop_watches_under(engine, from);
    if (parent && is_parking_folder(*parent))
        stop_watches_under(engine, *parent);
    bool keep_both = collision == CollisionAnswer::KeepBoth;
    auto moved = rename_into(from, target, keep_both, folder);
    if (!moved) {
        // rename_into worked on its own copy of the target, so this is still the path the replaced
        // item was parked from.
        if (replaced)
            unpark_replaced_item(engine, *replaced, target);
        // The name was free at the check above but taken before the rename; the caller gets the
        // same error as for a collision found early.
        if (moved.error() == EEXIST && !collision)
            return fail(name_taken(name));
        return fail(io_failure_error("ui.move", from, moved.error()));
    }
    // Keeping both may have ended on a later free name than the one chosen above.
    target = *moved;
    follow_moved_documents(engine, from, target);
    remove_replaced_leftover(from);
    // The links are looked up after the documents have followed the move, so that an open document
    // can be found under its new path and its unsaved text used.
    return Moved { target, std::move(replaced), broken_links(engine, target, to) };
}

}

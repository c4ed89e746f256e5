/*
 * Keeps the table of open documents: finds them by id or by file, enters and removes them, and
 * refuses a save target another document has open. The table's lock comes before a document's
 * lock, and searches by path lock the documents one at a time.
 */
#include "documents/open_documents.h"

#include "filesystem/paths.h"

namespace kavelu::filesystem {

Result<DocumentHandle> find_document(Engine& engine, const std::string& id)
{
    // The handle is copied out under the map lock and returned unlocked; the caller takes the
    // document's lock itself.
    auto handle = engine.documents.with([&](DocumentMap& map) -> DocumentHandle {
        auto found = map.find(id);
        return found == map.end() ? nullptr : found->second;
    });
    if (!handle)
        return fail(localized_error("backend.closed"));
    return handle;
}

void enter_document(Engine& engine, DocumentHandle handle)
{
    // Copied before the handle is moved into the map. A document already entered under this id is
    // replaced.
    std::string id = handle->document.id;
    engine.documents.with([&](DocumentMap& map) { map[id] = std::move(handle); });
}

void remove_document(Engine& engine, const std::string& id)
{
    engine.documents.with([&](DocumentMap& map) { map.erase(id); });
    // A closed document's disk snapshot goes with it.
    engine.disk_snapshots.with([&](auto& snapshots) { snapshots.erase(id); });
}

DocumentHandle find_open_path(Engine& engine, const std::string& path, const std::string* except)
{
    return engine.documents.with([&](DocumentMap& map) -> DocumentHandle {
        for (auto& [id, handle] : map) {
            // Skipped before its lock is taken, so a caller may hold the lock of the document
            // named by `except`, but of no other.
            if (except && id == *except)
                continue;
            std::lock_guard lock(handle->lock);
            if (handle->document.path && same_path(*handle->document.path, path))
                return handle;
        }
        return nullptr;
    });
}

Result<void> check_not_open_elsewhere(Engine& engine, const std::string& id, const std::string& label,
                                      const std::string& target)
{
    auto resolved = TRY(resolve_target_path(target));
    // The map lock, then the other document's lock, then the session lock: the one
    // place where the session lock nests inside a document's lock.
    return engine.documents.with([&](DocumentMap& map) -> Result<void> {
        for (auto& [other_id, handle] : map) {
            // Passed over before locking, so the document being saved may already be locked by the
            // caller.
            if (other_id == id)
                continue;
            std::lock_guard lock(handle->lock);
            if (!handle->document.path || !same_path(*handle->document.path, resolved))
                continue;
            // When this check fails, its error is the answer; otherwise the save is still refused,
            // as a duplicate file.
            TRY(engine.session.with([&](session::SessionState& state) {
                return session::owner_elsewhere(state, other_id, label);
            }));
            return fail(localized_error("backend.duplicateFile"));
        }
        return {};
    });
}

}

/*
 * Sends items to the desktop's trash one by one while file_lock is held. Watches under each item
 * are stopped before it is moved and are restarted once, after the last path, whether or not the
 * moves worked.
 */
#include "files/trash.h"

#include <mutex>

#include "documents/watch_control.h"
#include "filesystem/page_paths.h"
#include "filesystem/parking.h"
#include "filesystem/paths.h"
#include "platform/recycle_bin.h"

namespace kavelu::filesystem {

Result<void> move_to_trash(const std::string& path)
{
    TRY(require_absolute_path(path));
    if (auto refusal = platform::move_to_recycle_bin(path)) {
        return fail(Error::localized(LocalizedMessage("backend.ioFailure")
                                         .message_with_label("operation", "ui.delete")
                                         .message_with_path(path)
                                         .message_with_io_detail(std::move(*refusal))));
    }
    // Reached only once the item is in the trash, so a refused item keeps its parking folder.
    remove_replaced_leftover(path);
    return {};
}

std::vector<TrashFailure> handle_trash(Engine& engine, const std::vector<std::string>& paths)
{
    std::lock_guard file_lock(engine.file_lock);
    std::vector<TrashFailure> failures;
    for (const auto& path : paths) {
        auto resolved = resolve_path(path);
        // A path that cannot be resolved is used as given, and move_to_trash then decides whether
        // it fails.
        std::string item = resolved ? *resolved : path;
        stop_watches_under(engine, item);
        // The parking folder may be removed along with its item, so its watches have to stop too.
        if (auto parent = parent_of(item); parent && is_parking_folder(*parent))
            stop_watches_under(engine, *parent);
        if (auto trashed = move_to_trash(path); !trashed)
            failures.push_back({ path, std::move(trashed.error()) });
    }
    restart_watches(engine);
    return failures;
}

}

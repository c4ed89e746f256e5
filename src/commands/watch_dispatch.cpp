/*
 * Answers what changed on disk: the events after a given point, and the status of one or many open
 * documents. A status check may find that a file moved; the document's history is then carried to
 * the new path, and the batch form also updates the recent list and the watched folders. Each
 * document is checked under its own lock, and its old path is copied before the check, because the
 * history move needs both paths.
 */
#include "commands/watch_dispatch.h"

#include <mutex>

#include "commands/document_payloads.h"
#include "commands/payload_check.h"
#include "commands/watch_payloads.h"
#include "commands/watch_replies.h"
#include "conflicts/file_status.h"
#include "database/database.h"
#include "database/history_store.h"
#include "database/recent_files.h"
#include "filesystem/index_refresh.h"
#include "filesystem/open_documents.h"
#include "filesystem/watches.h"

namespace kavelu::commands {

namespace {

/// A document's status, taken under its lock, with the path it had before.
struct CheckedStatus {
    conflicts::FileStatus status;
    std::optional<std::string> old_path;
};

CheckedStatus check_document(filesystem::OpenDocument& open)
{
    // Released on return, so run_statuses does its database work and watch refresh without holding
    // the document.
    std::lock_guard lock(open.lock);
    CheckedStatus checked;
    checked.old_path = open.document.path;
    checked.status = conflicts::file_status(open.document);
    return checked;
}

std::optional<std::string> followed_path(const conflicts::FileStatus& status)
{
    // Info without a path counts as not moved, the same as no info at all.
    if (!status.info || !status.info->path)
        return std::nullopt;
    return status.info->path;
}

// The history follows the file; a failure leaves it under the old path, which is
// no reason to fail the status.
void move_history(Engine& engine, const std::optional<std::string>& from, const std::string& to)
{
    // With no old path there is nothing to move from.
    if (from && engine.database)
        (void)database::move_history_paths(*engine.database, *from, to);
}

Result<nlohmann::json> run_events(const Request& request, Engine& engine, const std::string& label)
{
    auto payload = TRY(payload_of<EventsRequest>(request));
    auto events = engine.event_ring->with(
        [&](filesystem::EventRing& ring) { return filesystem::events_after(ring, payload.after); });
    // Runs after `with` has returned, so the index refresh works on the collected events and not
    // inside the ring's access.
    filesystem::refresh_index_paths(engine, label, events);
    return write_change_events(events);
}

Result<nlohmann::json> run_statuses(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<StatusesRequest>(request));
    // A list of exactly StatusesLimit ids passes; one more refuses the whole request before any
    // document is checked.
    if (payload.ids.size() > StatusesLimit)
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_label("subject", "ui.newTab")
                                         .message_with_str("limit", std::to_string(StatusesLimit))));
    auto reply = nlohmann::json::object();
    bool moved = false;
    std::optional<Error> unwritable;
    for (const auto& id : payload.ids) {
        auto handle = filesystem::find_document(engine, id);
        // An unknown id is left out of the reply instead of failing the batch, so a caller has to
        // expect fewer keys than ids. If no id is known, the reply is {}.
        if (!handle)
            continue;
        auto checked = check_document(**handle);
        if (auto target = followed_path(checked.status)) {
            // The result is dropped, so a recent list that cannot be written does not stop the
            // status.
            if (engine.database)
                (void)database::record_recent(*engine.database, *target, database::RecentFileKind, nullptr);
            move_history(engine, checked.old_path, *target);
            moved = true;
        }
        auto written = write_file_status(checked.status);
        if (!written) {
            // Kept rather than returned at once, so the remaining documents still have their moves
            // recorded. A later failure replaces an earlier one.
            unwritable = written.error();
            continue;
        }
        reply[id] = std::move(*written);
    }
    // The watched folders follow the documents, whatever the reply turns out to be.
    if (moved)
        filesystem::refresh_watches(engine);
    if (unwritable)
        return fail(*unwritable);
    return reply;
}

Result<nlohmann::json> run_status(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<StatusRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    // Held until the reply is built, history move included. `handle` is declared first and so
    // outlives the lock.
    std::lock_guard lock(handle->lock);
    std::optional<std::string> old_path = handle->document.path;
    auto status = conflicts::file_status(handle->document);
    if (auto target = followed_path(status))
        move_history(engine, old_path, *target);
    return write_file_status(status);
}

}

std::optional<std::expected<void, DecodeFailure>> check_watch_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::Events:
        return check_payload_as<EventsRequest>(request);
    case RequestKind::Statuses:
        return check_payload_as<StatusesRequest>(request);
    case RequestKind::Status:
        return check_payload_as<StatusRequest>(request);
    default:
        return std::nullopt;
    }
}

std::optional<Result<nlohmann::json>> dispatch_watch_request(const Request& request, Engine& engine,
                                                             const std::string& window_label)
{
    switch (request.kind) {
    case RequestKind::Events:
        return run_events(request, engine, window_label);
    case RequestKind::Statuses:
        return run_statuses(request, engine);
    case RequestKind::Status:
        return run_status(request, engine);
    default:
        return std::nullopt;
    }
}

}

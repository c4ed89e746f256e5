/*
 * Answers a window's questions about files that changed outside it: which events came since the
 * last one seen, and how its open documents stand against their files. Each kind has a check that
 * decodes the payload and a handler that decodes it again and does the work. Taking a status can
 * show that a document followed a renamed file, and the handlers then move its history to the new
 * path. The batch handler also notes the recent file and refreshes the watched folders.
 */
#include "watches/requests.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/codecs.h"
#include "base/payload.h"
#include "base/record.h"
#include "conflicts/file_status.h"
#include "database/database.h"
#include "database/history_store.h"
#include "database/recent_files.h"
#include "documents/open_documents.h"
#include "documents/watches.h"
#include "engine.h"
#include "watches/index_refresh.h"
#include "watches/watch_replies.h"

namespace kavelu::watches {

namespace {

struct EventsRequest {
    /// The last event sequence the window has seen.
    std::uint64_t after = 0;
};
struct StatusesRequest {
    /// No count limit while decoding; the kind refuses more than `StatusesLimit`.
    std::vector<std::string> ids;
};
struct StatusRequest {
    std::string id;
};

}

}

namespace kavelu::records {

// The traits must be specialised in their own namespace and before the first `check_payload_as` or
// `payload_of` that uses them, hence the namespaces closed and reopened around them.
template<> struct RecordTraits<watches::EventsRequest> {
    using R = watches::EventsRequest;
    static constexpr std::string_view name = "variant Request::Events";
    static constexpr auto fields = std::make_tuple(required("after", &R::after));
};
template<> struct RecordTraits<watches::StatusesRequest> {
    using R = watches::StatusesRequest;
    static constexpr std::string_view name = "variant Request::Statuses";
    static constexpr auto fields = std::make_tuple(required("ids", &R::ids));
};
template<> struct RecordTraits<watches::StatusRequest> {
    using R = watches::StatusRequest;
    static constexpr std::string_view name = "variant Request::Status";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};

}

namespace kavelu::watches {

namespace {

/// A document's status, taken under its lock, with the path it had before.
struct CheckedStatus {
    conflicts::FileStatus status;
    std::optional<std::string> old_path;
};

// The lock is held only in here, so `run_statuses` does its database work and writes its reply
// without it.
CheckedStatus check_document(filesystem::OpenDocument& open)
{
    std::lock_guard lock(open.lock);
    CheckedStatus checked;
    // Copied before the status is taken, because `move_history` needs the path the document had
    // until then.
    checked.old_path = open.document.path;
    checked.status = conflicts::file_status(open.document);
    return checked;
}

std::optional<std::string> followed_path(const conflicts::FileStatus& status)
{
    if (!status.info || !status.info->path)
        return std::nullopt;
    return status.info->path;
}

// The history follows the file; a failure leaves it under the old path, which is
// no reason to fail the status.
void move_history(Engine& engine, const std::optional<std::string>& from, const std::string& to)
{
    if (from && engine.database)
        (void)database::move_history_paths(*engine.database, *from, to);
}

}

PayloadVerdict check_events(const RequestPayload& request)
{
    return check_payload_as<EventsRequest>(request);
}

PayloadVerdict check_statuses(const RequestPayload& request)
{
    return check_payload_as<StatusesRequest>(request);
}

PayloadVerdict check_status(const RequestPayload& request)
{
    return check_payload_as<StatusRequest>(request);
}

Result<nlohmann::json> run_events(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<EventsRequest>(request));
    // The ring is only visited to collect the events; the slower disk and database work of the
    // index refresh happens after the visit.
    auto events = engine.event_ring->with(
        [&](filesystem::EventRing& ring) { return filesystem::events_after(ring, payload.after); });
    // Done before the reply is written, so a window that hears of a change can already find it in
    // the index.
    filesystem::refresh_index_paths(engine, window, events);
    return write_change_events(events);
}

Result<nlohmann::json> run_statuses(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<StatusesRequest>(request));
    // Exactly 1000 ids pass and 1001 are refused, before any document is looked at.
    if (payload.ids.size() > StatusesLimit)
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_label("subject", "ui.newTab")
                                         .message_with_str("limit", std::to_string(StatusesLimit))));
    // Keyed by document id. An id given twice is checked twice, and the later status replaces the
    // earlier one.
    auto reply = nlohmann::json::object();
    bool moved = false;
    std::optional<Error> unwritable;
    for (const auto& id : payload.ids) {
        auto handle = filesystem::find_document(engine, id);
        // A document that is no longer open is left out of the reply; it does not fail the others.
        if (!handle)
            continue;
        auto checked = check_document(**handle);
        if (auto target = followed_path(checked.status)) {
            if (engine.database)
                (void)database::record_recent(*engine.database, *target, database::RecentFileKind, nullptr);
            move_history(engine, checked.old_path, *target);
            moved = true;
        }
        auto written = write_file_status(checked.status);
        // The error is kept for later so that the remaining documents are still checked and their
        // histories moved. With several such errors the last one is reported.
        if (!written) {
            unwritable = written.error();
            continue;
        }
        reply[id] = std::move(*written);
    }
    // The watched folders follow the documents, whatever the reply turns out to be.
    if (moved)
        filesystem::refresh_watches(engine);
    // One status that cannot be written fails the whole reply, but the moves already made stay.
    if (unwritable)
        return fail(*unwritable);
    return reply;
}

Result<nlohmann::json> run_status(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<StatusRequest>(request));
    // Unlike in `run_statuses`, an unknown id fails the request, since there is nothing else to
    // answer.
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    // Held to the end, so the status, the history move and the reply all see the document in the
    // same condition.
    std::lock_guard lock(handle->lock);
    std::optional<std::string> old_path = handle->document.path;
    auto status = conflicts::file_status(handle->document);
    if (auto target = followed_path(status))
        move_history(engine, old_path, *target);
    return write_file_status(status);
}

}

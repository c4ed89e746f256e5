/*
 * Handles what a window asks about itself and the desktop: loading and saving its session, showing
 * files in the file manager, opening links, finding a line and letting go of everything when it
 * closes. Requests are decoded into small structs described by `RecordTraits`, once by the check
 * and again by the handler. Documents are read under their own lock, session state through `with`.
 * The desktop is reached through `engine.system_shell`, which may be null, and each handler
 * decides whether that is an error.
 */
#include "windows/requests.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include "ai/tasks.h"
#include "base/codecs.h"
#include "base/payload.h"
#include "base/record.h"
#include "conversion/jobs/job_table.h"
#include "database/settings_rows.h"
#include "documents/image_path.h"
#include "documents/open_documents.h"
#include "documents/recording.h"
#include "documents/watches.h"
#include "engine.h"
#include "filesystem/paths.h"
#include "platform/external_link.h"
#include "platform/system_shell.h"
#include "records/window_snapshot.h"

namespace kavelu::windows {

namespace {

struct SaveWindowRequest {
    records::WindowSnapshot snapshot;
};
struct RevealDocumentRequest {
    std::string id;
};
struct RevealPathRequest {
    std::filesystem::path path;
};
struct RevealAssetRequest {
    std::string id;
    std::string src;
};
struct OpenExternalRequest {
    std::string url;
};
struct LocateRequest {
    std::string id;
    /// Counted from 1; 0 and numbers past the last line are taken as the nearest line.
    std::uint64_t line = 0;
};

}

}

namespace kavelu::records {

// These specialisations have to come before the first `check_payload_as` or `payload_of` that
// names the struct, and in the template's own namespace.
template<> struct RecordTraits<windows::SaveWindowRequest> {
    using R = windows::SaveWindowRequest;
    static constexpr std::string_view name = "variant Request::SaveWindow";
    static constexpr auto fields = std::make_tuple(required("snapshot", &R::snapshot));
};
template<> struct RecordTraits<windows::RevealDocumentRequest> {
    using R = windows::RevealDocumentRequest;
    static constexpr std::string_view name = "variant Request::RevealDocument";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<windows::RevealPathRequest> {
    using R = windows::RevealPathRequest;
    static constexpr std::string_view name = "variant Request::RevealPath";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<windows::RevealAssetRequest> {
    using R = windows::RevealAssetRequest;
    static constexpr std::string_view name = "variant Request::RevealAsset";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("src", &R::src));
};
template<> struct RecordTraits<windows::OpenExternalRequest> {
    using R = windows::OpenExternalRequest;
    static constexpr std::string_view name = "variant Request::OpenExternal";
    static constexpr auto fields = std::make_tuple(required("url", &R::url));
};
template<> struct RecordTraits<windows::LocateRequest> {
    using R = windows::LocateRequest;
    static constexpr std::string_view name = "variant Request::Locate";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required<Usize>("line", &R::line));
};

}

namespace kavelu::windows {

namespace {

// There are two ways to get no path. If `found` holds an error, the document is not open; if
// `found` is untouched, the document is open but has no file yet. Callers must look at `found`
// first.
std::optional<std::string> document_path(Engine& engine, const std::string& id, Result<void>& found)
{
    auto handle = filesystem::find_document(engine, id);
    if (!handle) {
        found = fail(handle.error());
        return std::nullopt;
    }
    // The path is copied before the guard lets go, so the caller can use it without the lock.
    std::lock_guard guard((*handle)->lock);
    return (*handle)->document.path;
}

Error path_missing(const std::filesystem::path& path)
{
    return Error::localized(LocalizedMessage("backend.pathMissing").message_with_path(path.native()));
}

}

// The checks get no engine, so they can only judge the payload's form; whether an id or path
// exists is found out by the handler.
PayloadVerdict check_save_window(const RequestPayload& request)
{
    return check_payload_as<SaveWindowRequest>(request);
}

PayloadVerdict check_reveal_document(const RequestPayload& request)
{
    return check_payload_as<RevealDocumentRequest>(request);
}

PayloadVerdict check_reveal_path(const RequestPayload& request)
{
    return check_payload_as<RevealPathRequest>(request);
}

PayloadVerdict check_reveal_asset(const RequestPayload& request)
{
    return check_payload_as<RevealAssetRequest>(request);
}

PayloadVerdict check_open_external(const RequestPayload& request)
{
    return check_payload_as<OpenExternalRequest>(request);
}

PayloadVerdict check_locate(const RequestPayload& request)
{
    return check_payload_as<LocateRequest>(request);
}

// Answers null for a window without a stored session, which is no error.
Result<nlohmann::json> run_window_session(const RequestPayload&, Engine& engine, const std::string& window)
{
    auto snapshots = TRY(database::load_window_sessions(*TRY(engine_database(engine))));
    for (const auto& snapshot : snapshots) {
        if (snapshot.id != window)
            continue;
        // The snapshot's writer gives text, so it is parsed again to become part of the JSON
        // reply.
        auto text = TRY(records::write_window_snapshot(snapshot));
        return nlohmann::json::parse(text);
    }
    return nlohmann::json(nullptr);
}

// A window saves only its own session, whatever label its snapshot names. The recovery
// journals its tabs name are its own from then on: no other window offers them.
Result<nlohmann::json> run_save_window(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<SaveWindowRequest>(request));
    // Set before both uses below, since the session is stored and the recoveries are noted under
    // this id.
    payload.snapshot.id = window;
    // Saving comes first: if it fails, the recoveries are not noted for a session that was never
    // stored.
    TRY(database::save_window_session(*TRY(engine_database(engine)), payload.snapshot));
    note_tab_recoveries(engine, payload.snapshot);
    return nlohmann::json(nullptr);
}

// Tabs without a recovery journal are skipped. The list is handed over even when it is empty, so a
// window whose tabs have no journals is noted too.
void note_tab_recoveries(Engine& engine, const records::WindowSnapshot& snapshot)
{
    std::vector<std::string> ids;
    for (const auto& tab : snapshot.tabs) {
        if (tab.recovery_id)
            ids.push_back(*tab.recovery_id);
    }
    engine.session.with([&](session::SessionState& state) { session::note_window_recoveries(state, snapshot.id, std::move(ids)); });
}

// Revealing is a courtesy: when no file manager could be started the writer simply
// sees nothing, so the failure is not the request's.
Result<nlohmann::json> run_reveal_document(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<RevealDocumentRequest>(request));
    Result<void> found;
    auto path = document_path(engine, payload.id, found);
    // Must come before `path` is used, because an unknown document also leaves `path` empty.
    TRY(found);
    // A document never saved has no file to show; the request still succeeds.
    if (path && engine.system_shell)
        (void)engine.system_shell->reveal_in_file_manager(*path);
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_reveal_path(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<RevealPathRequest>(request));
    // A relative path would be resolved against the program's working directory, which means
    // nothing to the window asking.
    if (!payload.path.is_absolute())
        return fail(path_missing(payload.path));
    // A path that cannot be resolved gets the same error as a relative one, naming the path as it
    // was asked for.
    auto resolved = filesystem::resolve_path(payload.path.native());
    if (!resolved)
        return fail(path_missing(payload.path));
    std::error_code error;
    // The overload with an error code does not throw. On failure it gives false, so the path is
    // shown like a file.
    bool folder = std::filesystem::is_directory(*resolved, error);
    if (engine.system_shell) {
        if (folder)
            (void)engine.system_shell->open_folder(*resolved);
        else
            (void)engine.system_shell->reveal_in_file_manager(*resolved);
    }
    return nlohmann::json(nullptr);
}

// Unlike revealing a document, the writer asked about one picture: when no file
// manager could be started, the request says so.
Result<nlohmann::json> run_reveal_asset(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<RevealAssetRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    std::string path;
    {
        // The lock covers only the lookup of the picture and is released before the file manager
        // is started, which may take a while. A failing `TRY` releases it too.
        std::lock_guard guard(handle->lock);
        path = TRY(assets::resolve_image_path(engine, handle->document, payload.src));
    }
    if (!engine.system_shell)
        return fail(Error::io("there is no file manager to show the picture in"));
    TRY(engine.system_shell->reveal_in_file_manager(path));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_open_external(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<OpenExternalRequest>(request));
    // What is opened below is the address the check gives back, not the text from the request. It
    // runs before the test for a desktop, so a refused link is reported as such even without one.
    auto address = TRY(platform::check_external_link(payload.url));
    if (!engine.system_shell)
        return fail(Error::io("there is no desktop to open the address with"));
    TRY(engine.system_shell->open_with_default_handler(address));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_locate(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<LocateRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    std::lock_guard guard(handle->lock);
    const auto& text = handle->document.text;
    // Turns the line counted from 1 into an index from 0 and keeps it in range. In a text of 10
    // lines, 0 and 1 both give index 0, 5 gives 4 and 99 gives 9. The subtraction from
    // `line_count()` counts on a text having at least one line.
    std::uint64_t line = payload.line == 0 ? 0 : payload.line - 1;
    line = std::min(line, text.line_count() - 1);
    // The page counts in UTF-16 units, the text in bytes. If the first line is "é" and a line
    // break, the second begins at byte 3 but at unit 2.
    return nlohmann::json { { "from", text.byte_to_utf16(text.line_to_byte(line)) } };
}

// Lets go of everything the engine holds for one window. Running AI tasks and conversions are
// ended first, then the documents go one by one, and last the recoveries, the workspace and the
// indexer. A window that has none of these passes through without an error.
void release_window(Engine& engine, const std::string& label)
{
    ai::release_window_ai_tasks(engine, label);
    conversion::cancel_window_conversions(engine, label);
    // A list of its own, because the loop releases documents from the same session state.
    auto ids = engine.session.with([&](session::SessionState& state) { return session::documents_of_window(state, label); });
    for (const auto& id : ids) {
        if (auto handle = filesystem::find_document(engine, id)) {
            std::lock_guard guard((*handle)->lock);
            // Has to happen while the document can still be found: after `remove_document` the
            // lookup would fail and the pending edit would not be sealed into the history.
            history::seal_with_edit(engine, (*handle)->document);
        }
        filesystem::remove_document(engine, id);
        // The document is listed in two places, among the open documents and in the session state,
        // and must leave both.
        engine.session.with([&](session::SessionState& state) { session::release_document(state, id); });
    }
    engine.session.with([&](session::SessionState& state) { session::forget_window_recoveries(state, label); });
    engine.workspaces.with([&](auto& workspaces) { workspaces.erase(label); });
    engine.indexers.with([&](auto& indexers) {
        if (auto run = indexers.find(label); run != indexers.end()) {
            // The flag is set before its entry is erased, since afterwards it could no longer be
            // reached through the table.
            run->second->store(true);
            indexers.erase(run);
        }
    });
}

// Also called directly by `close_window`, with an empty payload, just before the window is
// destroyed.
Result<nlohmann::json> run_window_closed(const RequestPayload&, Engine& engine, const std::string& window)
{
    release_window(engine, window);
    // The window's workspace and documents no longer need their folders watched.
    filesystem::refresh_watches(engine);
    return nlohmann::json(nullptr);
}

}

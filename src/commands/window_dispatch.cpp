/*
 * Answers requests that concern one window or hand something to the desktop shell.
 * `check_window_payload` tests a payload and `dispatch_window_request` runs the handler; both
 * switch on the request kind and return `nullopt` for kinds they do not cover, which a caller can
 * tell apart from a failure. Handlers that take a payload decode it first, and those that need a
 * document read it under its handle's lock. `release_window` clears a window's state from the
 * engine, and the folder watches are refreshed only after it.
 */
#include "commands/window_dispatch.h"

#include <filesystem>

#include "assets/image_path.h"
#include "commands/payload_check.h"
#include "commands/window_payloads.h"
#include "database/settings_rows.h"
#include "filesystem/open_documents.h"
#include "filesystem/paths.h"
#include "filesystem/watches.h"
#include "history/recording.h"
#include "platform/external_link.h"
#include "platform/system_shell.h"

namespace kavelu::commands {

namespace {

// Loads the stored sessions and picks the first whose id is the window's label. A window without
// one gets JSON null, not an error. The match is written to text and parsed back, so the answer
// has the shape that `write_window_snapshot` gives.
Result<nlohmann::json> window_session(Engine& engine, const std::string& label)
{
    auto snapshots = TRY(database::load_window_sessions(*TRY(engine_database(engine))));
    for (const auto& snapshot : snapshots) {
        if (snapshot.id != label)
            continue;
        auto text = TRY(records::write_window_snapshot(snapshot));
        return nlohmann::json::parse(text);
    }
    return nlohmann::json(nullptr);
}

// A window saves only its own session, whatever label its snapshot names.
Result<nlohmann::json> save_window(const Request& request, Engine& engine, const std::string& label)
{
    auto payload = TRY(payload_of<SaveWindowRequest>(request));
    payload.snapshot.id = label;
    TRY(database::save_window_session(*TRY(engine_database(engine)), payload.snapshot));
    return nlohmann::json(nullptr);
}

// Tells three outcomes apart: `found` carries the error when the lookup fails, an empty result
// without an error is a document with no path, and otherwise the path is copied out under the
// lock, so the caller can use it once the lock is released.
std::optional<std::string> document_path(Engine& engine, const std::string& id, Result<void>& found)
{
    auto handle = filesystem::find_document(engine, id);
    if (!handle) {
        found = fail(handle.error());
        return std::nullopt;
    }
    std::lock_guard guard((*handle)->lock);
    return (*handle)->document.path;
}

// Revealing is a courtesy: when no file manager could be started the writer simply
// sees nothing, so the failure is not the request's.
Result<nlohmann::json> reveal_document(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<RevealDocumentRequest>(request));
    Result<void> found;
    auto path = document_path(engine, payload.id, found);
    TRY(found);
    if (path && engine.system_shell)
        (void)engine.system_shell->reveal_in_file_manager(*path);
    return nlohmann::json(nullptr);
}

Error path_missing(const std::filesystem::path& path)
{
    return Error::localized(LocalizedMessage("backend.pathMissing").message_with_path(path.native()));
}

Result<nlohmann::json> reveal_path(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<RevealPathRequest>(request));
    // A relative path is refused before resolving, so it is not taken against the working
    // directory. Both failures name the path as it was sent.
    if (!payload.path.is_absolute())
        return fail(path_missing(payload.path));
    auto resolved = filesystem::resolve_path(payload.path.native());
    if (!resolved)
        return fail(path_missing(payload.path));
    // The `error_code` overload reports a failed test as false instead of throwing, and the path
    // is then revealed like a file.
    std::error_code error;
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
Result<nlohmann::json> reveal_asset(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<RevealAssetRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    std::string path;
    {
        // The scope ends the lock before the file manager is started, so other work on the
        // document does not wait for it.
        std::lock_guard guard(handle->lock);
        path = TRY(assets::resolve_image_path(engine, handle->document, payload.src));
    }
    if (!engine.system_shell)
        return fail(Error::io("there is no file manager to show the picture in"));
    TRY(engine.system_shell->reveal_in_file_manager(path));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> open_external(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<OpenExternalRequest>(request));
    auto address = TRY(platform::check_external_link(payload.url));
    if (!engine.system_shell)
        return fail(Error::io("there is no desktop to open the address with"));
    TRY(engine.system_shell->open_with_default_handler(address));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> locate(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<LocateRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    std::lock_guard guard(handle->lock);
    const auto& text = handle->document.text;
    std::uint64_t line = payload.line == 0 ? 0 : payload.line - 1;
    line = std::min(line, text.line_count() - 1);
    return nlohmann::json { { "from", text.byte_to_utf16(text.line_to_byte(line)) } };
}

}

void release_window(Engine& engine, const std::string& label)
{
    // The ids are collected in one visit to the session state, so the loop can release documents
    // from that state without walking a list it is changing.
    auto ids = engine.session.with([&](session::SessionState& state) { return session::documents_of_window(state, label); });
    for (const auto& id : ids) {
        // A document that can no longer be found gets no last version, but its id is still
        // released below. The guard ends with this block, before the document is removed.
        if (auto handle = filesystem::find_document(engine, id)) {
            std::lock_guard guard((*handle)->lock);
            history::closing(engine, (*handle)->document, false);
        }
        filesystem::remove_document(engine, id);
        engine.session.with([&](session::SessionState& state) { session::release_document(state, id); });
    }
    engine.workspaces.with([&](auto& workspaces) { workspaces.erase(label); });
    engine.indexers.with([&](auto& indexers) {
        if (auto run = indexers.find(label); run != indexers.end()) {
            // The flag is set through the entry before the entry is erased, since the table cannot
            // reach it afterwards.
            run->second->store(true);
            indexers.erase(run);
        }
    });
}

// `WindowSession` and `WindowClosed` are absent because their handling reads no payload. A kind
// listed here must name the same request struct as its handler.
std::optional<std::expected<void, DecodeFailure>> check_window_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::SaveWindow:
        return check_payload_as<SaveWindowRequest>(request);
    case RequestKind::RevealDocument:
        return check_payload_as<RevealDocumentRequest>(request);
    case RequestKind::RevealPath:
        return check_payload_as<RevealPathRequest>(request);
    case RequestKind::RevealAsset:
        return check_payload_as<RevealAssetRequest>(request);
    case RequestKind::OpenExternal:
        return check_payload_as<OpenExternalRequest>(request);
    case RequestKind::Locate:
        return check_payload_as<LocateRequest>(request);
    default:
        return std::nullopt;
    }
}

std::optional<Result<nlohmann::json>> dispatch_window_request(const Request& request, Engine& engine,
                                                              const std::string& label)
{
    switch (request.kind) {
    case RequestKind::WindowSession:
        return window_session(engine, label);
    case RequestKind::SaveWindow:
        return save_window(request, engine, label);
    case RequestKind::WindowClosed:
        release_window(engine, label);
        // The window's workspace and documents no longer need their folders watched.
        filesystem::refresh_watches(engine);
        return nlohmann::json(nullptr);
    case RequestKind::RevealDocument:
        return reveal_document(request, engine);
    case RequestKind::RevealPath:
        return reveal_path(request, engine);
    case RequestKind::RevealAsset:
        return reveal_asset(request, engine);
    case RequestKind::OpenExternal:
        return open_external(request, engine);
    case RequestKind::Locate:
        return locate(request, engine);
    default:
        return std::nullopt;
    }
}

}

/*
 * Answers requests about paths, folders, the trash, dropped files and the window's workspace.
 * dispatch_files_request picks a run function by kind; that function decodes its payload, if the
 * kind has one, calls the filesystem handler and turns the outcome into JSON, with TRY handing an
 * earlier failure straight back to the caller. check_files_payload makes the same choice but only
 * checks the payload, so it needs no engine. Both return an empty optional for a kind they do not
 * list, which is not the same as a failure.
 */
#include "commands/files_dispatch.h"

#include "commands/document_payloads.h"
#include "commands/files_payloads.h"
#include "commands/files_replies.h"
#include "commands/payload_check.h"
#include "database/settings_rows.h"
#include "filesystem/document_rename.h"
#include "filesystem/dropped_files.h"
#include "filesystem/folders.h"
#include "filesystem/path_move.h"
#include "filesystem/trash.h"
#include "filesystem/workspace.h"

namespace kavelu::commands {

namespace {

Result<nlohmann::json> run_rename_path(const Request& request, Engine& engine)
{
    // The payload is decoded here again even if check_files_payload has already accepted it, so
    // the arm does not depend on that check having run.
    auto payload = TRY(payload_of<RenamePathRequest>(request));
    return write_path_reply(TRY(filesystem::handle_rename_path(engine, payload.path.native(), payload.name)));
}

Result<nlohmann::json> run_create_directory(const Request& request)
{
    auto payload = TRY(payload_of<CreateDirectoryRequest>(request));
    return write_path_reply(TRY(filesystem::handle_create_directory(payload.path.native())));
}

Result<nlohmann::json> run_remove_directory(const Request& request)
{
    auto payload = TRY(payload_of<RemoveDirectoryRequest>(request));
    TRY(filesystem::handle_remove_directory(payload.path.native()));
    // Success has nothing to report, so the reply is JSON null; a failure has already left through
    // TRY above.
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_move_path(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<MovePathRequest>(request));
    return write_moved(TRY(filesystem::handle_move_path(engine, payload.from.native(), payload.to.native(), payload.collision)));
}

Result<nlohmann::json> run_trash(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<TrashRequest>(request));
    std::vector<std::string> paths;
    paths.reserve(payload.paths.size());
    // native() yields std::string only where that is the path's native string type, as on POSIX
    // systems; with wide native strings this push_back would not compile.
    for (const auto& path : payload.paths)
        paths.push_back(path.native());
    // There is no TRY around the handler: paths that could not be trashed are the content of the
    // reply, not a failure of the request.
    return write_trash_failures(filesystem::handle_trash(engine, paths));
}

Result<nlohmann::json> run_read_text(const Request& request)
{
    auto payload = TRY(payload_of<ReadTextRequest>(request));
    // The parentheses matter: with braces, nlohmann::json may take the value as an initialiser
    // list and produce a one-element array.
    return nlohmann::json(TRY(filesystem::handle_read_text(payload.path.native())));
}

Result<nlohmann::json> run_locate_dropped(const Request& request, Engine& engine)
{
    auto payload = TRY(payload_of<LocateDroppedRequest>(request));
    auto folders = TRY(filesystem::drop_candidate_folders(engine));
    // The initialiser is positional, so it relies on the order in which DroppedFile declares its
    // members.
    filesystem::DroppedFile dropped { payload.name, payload.size, payload.modified_ms };
    auto found = filesystem::handle_locate_dropped(folders, dropped, filesystem::DropSearchBudget {});
    // Finding no match is a normal answer, sent as null. Only a failure to work out the candidate
    // folders, or to write the path, makes the request fail.
    if (!found)
        return nlohmann::json(nullptr);
    return write_path_reply(*found);
}

Result<nlohmann::json> run_workspace(const Request& request, Engine& engine, const std::string& label)
{
    auto payload = TRY(payload_of<WorkspaceRequest>(request));
    return write_path_reply(TRY(filesystem::handle_workspace(engine, label, payload.path.native())));
}

// The checks run in a fixed order: payload, workspace, database. A malformed payload is therefore
// reported even when the window has no workspace, and a missing workspace is reported before a
// database that is not open.
Result<nlohmann::json> run_directory(const Request& request, Engine& engine, const std::string& label)
{
    auto payload = TRY(payload_of<DirectoryRequest>(request));
    auto workspace = filesystem::window_workspace(engine, label);
    if (!workspace)
        return fail(localized_error("ui.searchNeedsWorkspace"));
    // Must come before load_settings, which is given the dereferenced database.
    if (!engine.database)
        return fail(Error::database("the database is not open"));
    // Settings are loaded for each request, so show_text_files is not carried over from the page
    // before.
    auto settings = TRY(database::load_settings(*engine.database));
    auto page = TRY(filesystem::handle_directory(*workspace, payload.path.native(), payload.offset, settings.show_text_files));
    return write_directory_page(page);
}

Result<nlohmann::json> run_files(Engine& engine, const std::string& label)
{
    return write_path_list(TRY(filesystem::handle_files(engine, label)));
}

}

// The result has two layers: the outer optional says whether the kind is listed here, the inner
// expected whether its payload decodes. Testing only the outer one would take a decoding failure
// for success.
std::optional<std::expected<void, DecodeFailure>> check_files_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::RenamePath:
        return check_payload_as<RenamePathRequest>(request);
    case RequestKind::CreateDirectory:
        return check_payload_as<CreateDirectoryRequest>(request);
    case RequestKind::RemoveDirectory:
        return check_payload_as<RemoveDirectoryRequest>(request);
    case RequestKind::MovePath:
        return check_payload_as<MovePathRequest>(request);
    case RequestKind::Trash:
        return check_payload_as<TrashRequest>(request);
    case RequestKind::ReadText:
        return check_payload_as<ReadTextRequest>(request);
    case RequestKind::LocateDropped:
        return check_payload_as<LocateDroppedRequest>(request);
    case RequestKind::Workspace:
        return check_payload_as<WorkspaceRequest>(request);
    case RequestKind::Directory:
        return check_payload_as<DirectoryRequest>(request);
    // Files ends up here too, although dispatch_files_request handles it: run_files takes no
    // request, so there is no payload to check.
    default:
        return std::nullopt;
    }
}

std::optional<Result<nlohmann::json>> dispatch_files_request(const Request& request, Engine& engine,
                                                             const std::string& window_label)
{
    switch (request.kind) {
    case RequestKind::RenamePath:
        return run_rename_path(request, engine);
    case RequestKind::CreateDirectory:
        return run_create_directory(request);
    case RequestKind::RemoveDirectory:
        return run_remove_directory(request);
    case RequestKind::MovePath:
        return run_move_path(request, engine);
    case RequestKind::Trash:
        return run_trash(request, engine);
    case RequestKind::ReadText:
        return run_read_text(request);
    case RequestKind::LocateDropped:
        return run_locate_dropped(request, engine);
    case RequestKind::Workspace:
        return run_workspace(request, engine, window_label);
    case RequestKind::Directory:
        return run_directory(request, engine, window_label);
    case RequestKind::Files:
        return run_files(engine, window_label);
    // Because of this default, a compiler's warning about unhandled enumerators stays silent when
    // a new kind is forgotten. A kind with a payload needs a case in both switches.
    default:
        return std::nullopt;
    }
}

}

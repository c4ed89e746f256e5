/*
 * Connects the window's file requests to the functions that carry them out. Each request with a
 * payload has a struct and a RecordTraits table tying JSON field names to its members, and both
 * the check and the run function for that request name the same struct. A run function reads its
 * payload, calls its handler and writes the result as JSON; TRY hands the first error straight
 * back to the caller. The window label is used only by the requests that set or read the window's
 * workspace, and the others leave that parameter unnamed.
 */
#include "files/requests.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/codecs.h"
#include "base/path_json.h"
#include "base/payload.h"
#include "base/record.h"
#include "database/settings_rows.h"
#include "documents/document_rename.h"
#include "engine.h"
#include "files/dropped_files.h"
#include "files/files_replies.h"
#include "files/path_move.h"
#include "files/quick_open.h"
#include "files/trash.h"
#include "files/workspace.h"
#include "filesystem/folders.h"
#include "records/enumerations.h"

namespace kavelu::files {

namespace {

// The request types sit in an unnamed namespace, so only this file can name them. A member added
// to one of them also needs an entry in its RecordTraits table, or the payload will never fill it.
struct RenamePathRequest {
    std::filesystem::path path;
    std::string name;
};
struct CreateDirectoryRequest {
    std::filesystem::path path;
};
struct RemoveDirectoryRequest {
    std::filesystem::path path;
};
struct MovePathRequest {
    std::filesystem::path from;
    /// The folder to move into.
    std::filesystem::path to;
    /// None refuses a taken name so that the window can ask the writer.
    std::optional<records::CollisionAnswer> collision;
};
// The paths keep the order of the request, which is also the order in which they are trashed.
struct TrashRequest {
    std::vector<std::filesystem::path> paths;
};
struct ReadTextRequest {
    std::filesystem::path path;
};
struct WorkspaceRequest {
    std::filesystem::path path;
};
// One page of a folder listing. A reader starts at offset 0 and passes each reply's next position
// back, so the offset counts raw entries, including those the listing leaves out, and not the rows
// shown so far.
struct DirectoryRequest {
    std::filesystem::path path;
    /// Raw folder entries to pass over: 0, then the previous page's `next`.
    std::uint64_t offset = 0;
    /// The reader's language (a BCP 47 tag), whose order the folder is listed in;
    /// empty for the languages' common root.
    std::string language;
};
struct RankFilesRequest {
    std::string query;
    /// The most paths to answer with.
    std::uint64_t limit = 0;
    /// The interface language (a BCP 47 tag) whose case folding and order of names the
    /// ranking follows; empty for the languages' common root.
    std::string language;
};
// What is known of a dropped file when its path is not: the search has to find it by name, size
// and modification time.
struct LocateDroppedRequest {
    std::string name;
    std::uint64_t size = 0;
    /// Milliseconds since 1970; earlier times are negative.
    std::int64_t modified_ms = 0;
};

}

}

namespace kavelu::records {

// These specializations have to stand in a namespace that encloses the primary template, which is
// why the file leaves kavelu::files here and comes back to it after the last table.
template<> struct RecordTraits<files::RenamePathRequest> {
    using R = files::RenamePathRequest;
    static constexpr std::string_view name = "variant Request::RenamePath";
    static constexpr auto fields = std::make_tuple(required("path", &R::path), required("name", &R::name));
};
template<> struct RecordTraits<files::CreateDirectoryRequest> {
    using R = files::CreateDirectoryRequest;
    static constexpr std::string_view name = "variant Request::CreateDirectory";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<files::RemoveDirectoryRequest> {
    using R = files::RemoveDirectoryRequest;
    static constexpr std::string_view name = "variant Request::RemoveDirectory";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<files::MovePathRequest> {
    using R = files::MovePathRequest;
    static constexpr std::string_view name = "variant Request::MovePath";
    // The collision answer is the one field that may be left out: without it the member stays
    // empty, and a taken name is refused. A window can thus send the move once without an answer,
    // ask the writer, and send it again with one.
    static constexpr auto fields = std::make_tuple(
        required("from", &R::from),
        required("to", &R::to),
        defaulted("collision", &R::collision));
};
template<> struct RecordTraits<files::TrashRequest> {
    using R = files::TrashRequest;
    static constexpr std::string_view name = "variant Request::Trash";
    static constexpr auto fields = std::make_tuple(required("paths", &R::paths));
};
template<> struct RecordTraits<files::ReadTextRequest> {
    using R = files::ReadTextRequest;
    static constexpr std::string_view name = "variant Request::ReadText";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<files::WorkspaceRequest> {
    using R = files::WorkspaceRequest;
    static constexpr std::string_view name = "variant Request::Workspace";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<files::DirectoryRequest> {
    using R = files::DirectoryRequest;
    static constexpr std::string_view name = "variant Request::Directory";
    // Usize is named explicitly for the offset, so that type decides how the number is read
    // instead of the member's std::uint64_t. A missing language leaves the empty string, the
    // common root order.
    static constexpr auto fields =
        std::make_tuple(required("path", &R::path), required<Usize>("offset", &R::offset), defaulted("language", &R::language));
};
template<> struct RecordTraits<files::RankFilesRequest> {
    using R = files::RankFilesRequest;
    static constexpr std::string_view name = "variant Request::RankFiles";
    // The limit is required, so its member default of 0 never stands in for a missing field.
    static constexpr auto fields =
        std::make_tuple(required("query", &R::query), required<Usize>("limit", &R::limit), defaulted("language", &R::language));
};
template<> struct RecordTraits<files::LocateDroppedRequest> {
    using R = files::LocateDroppedRequest;
    static constexpr std::string_view name = "variant Request::LocateDropped";
    // The JSON name is modifiedMs while the member is modified_ms; the string here is what the
    // window has to send.
    static constexpr auto fields = std::make_tuple(
        required("name", &R::name),
        required("size", &R::size),
        required("modifiedMs", &R::modified_ms));
};

}

namespace kavelu::files {

// The check functions only judge the shape of a payload. They get no engine, so whether a path
// exists or a name is free comes out when the request runs.
PayloadVerdict check_rename_path(const RequestPayload& request)
{
    return check_payload_as<RenamePathRequest>(request);
}

PayloadVerdict check_create_directory(const RequestPayload& request)
{
    return check_payload_as<CreateDirectoryRequest>(request);
}

PayloadVerdict check_remove_directory(const RequestPayload& request)
{
    return check_payload_as<RemoveDirectoryRequest>(request);
}

PayloadVerdict check_move_path(const RequestPayload& request)
{
    return check_payload_as<MovePathRequest>(request);
}

PayloadVerdict check_trash(const RequestPayload& request)
{
    return check_payload_as<TrashRequest>(request);
}

PayloadVerdict check_read_text(const RequestPayload& request)
{
    return check_payload_as<ReadTextRequest>(request);
}

PayloadVerdict check_locate_dropped(const RequestPayload& request)
{
    return check_payload_as<LocateDroppedRequest>(request);
}

PayloadVerdict check_workspace(const RequestPayload& request)
{
    return check_payload_as<WorkspaceRequest>(request);
}

PayloadVerdict check_directory(const RequestPayload& request)
{
    return check_payload_as<DirectoryRequest>(request);
}

PayloadVerdict check_rank_files(const RequestPayload& request)
{
    return check_payload_as<RankFilesRequest>(request);
}

// The reply is the path the handler gives back, so the window can go on with the item under its
// new name.
Result<nlohmann::json> run_rename_path(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<RenamePathRequest>(request));
    return write_path_json(TRY(filesystem::handle_rename_path(engine, payload.path.native(), payload.name)));
}

// Needs the path alone, so the engine stays unnamed too; the reply is the path that the handler
// returns.
Result<nlohmann::json> run_create_directory(const RequestPayload& request, Engine&, const std::string&)
{
    auto payload = TRY(payload_of<CreateDirectoryRequest>(request));
    return write_path_json(TRY(filesystem::handle_create_directory(payload.path.native())));
}

Result<nlohmann::json> run_remove_directory(const RequestPayload& request, Engine&, const std::string&)
{
    auto payload = TRY(payload_of<RemoveDirectoryRequest>(request));
    // There is no value to keep here; TRY is present so that a refusal reaches the window instead
    // of the null reply below.
    TRY(filesystem::handle_remove_directory(payload.path.native()));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_move_path(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<MovePathRequest>(request));
    // The collision answer is passed on as it came, empty or not, since the handler decides what a
    // taken name means.
    return write_moved(TRY(filesystem::handle_move_path(engine, payload.from.native(), payload.to.native(), payload.collision)));
}

Result<nlohmann::json> run_trash(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<TrashRequest>(request));
    // The handler takes plain strings, so the native form of each path is copied in request order.
    std::vector<std::string> paths;
    paths.reserve(payload.paths.size());
    for (const auto& path : payload.paths)
        paths.push_back(path.native());
    // Paths that could not be trashed are part of a successful reply, not an error of the request.
    // If the second of three paths is refused, the third is still tried and the reply names only
    // the second.
    return write_trash_failures(filesystem::handle_trash(engine, paths));
}

Result<nlohmann::json> run_read_text(const RequestPayload& request, Engine&, const std::string&)
{
    auto payload = TRY(payload_of<ReadTextRequest>(request));
    // The file's text becomes a JSON string as the whole reply, without an object around it.
    return nlohmann::json(TRY(filesystem::handle_read_text(payload.path.native())));
}

Result<nlohmann::json> run_locate_dropped(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<LocateDroppedRequest>(request));
    // The folders to search are gathered from the engine first; the search itself gets only those
    // folders, the description of the file and a budget.
    auto folders = TRY(filesystem::drop_candidate_folders(engine));
    filesystem::DroppedFile dropped { payload.name, payload.size, payload.modified_ms };
    // A fresh default budget is made for each request, so one search does not use up what the next
    // may spend.
    auto found = filesystem::handle_locate_dropped(folders, dropped, filesystem::DropSearchBudget {});
    // Finding nothing is an ordinary outcome, answered with null, so the window has to tell null
    // from a path.
    if (!found)
        return nlohmann::json(nullptr);
    return write_path_json(*found);
}

Result<nlohmann::json> run_workspace(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<WorkspaceRequest>(request));
    // The window label names the entry to set: the same folder opened from two windows gives each
    // its own entry.
    return write_path_json(TRY(filesystem::handle_workspace(engine, window, payload.path.native())));
}

Result<nlohmann::json> run_directory(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<DirectoryRequest>(request));
    // Unlike the file list and the ranking, which answer a window without a workspace with an
    // empty result, a folder page fails with a message for the reader.
    auto workspace = filesystem::window_workspace(engine, window);
    if (!workspace)
        return fail(localized_error("ui.searchNeedsWorkspace"));
    // The text file setting is looked up for each page, so pages of one listing follow the setting
    // as it stands when they are asked for.
    auto settings = TRY(database::load_settings(*TRY(engine_database(engine))));
    // The handler is given the workspace beside the requested folder, and the engine's
    // folder_listings, which outlives this call and is there for the next page.
    auto page = TRY(filesystem::handle_directory(engine.folder_listings, *workspace, payload.path.native(), payload.offset,
                                                       settings.show_text_files, payload.language));
    return write_directory_page(page);
}

// Carries no payload to read, so it has no check function; the window label alone decides the
// answer.
Result<nlohmann::json> run_files(const RequestPayload&, Engine& engine, const std::string& window)
{
    return write_path_list(TRY(filesystem::handle_files(engine, window)));
}

Result<nlohmann::json> run_rank_files(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<RankFilesRequest>(request));
    auto matches = TRY(handle_rank_files(engine, window, payload.query, payload.limit, payload.language));
    // Each inner pair starts with a string, so the JSON library builds an object with two keys and
    // not an array. The path list is a Result of its own and has to be unwrapped before it can go
    // inside.
    return nlohmann::json { { "paths", TRY(write_path_list(matches.paths)) }, { "total", matches.total } };
}

}

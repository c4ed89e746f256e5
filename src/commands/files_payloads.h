/*
 * Declares the payload structs of the file, folder and workspace requests, along with the field
 * tables that map JSON names to their members. The check and the run functions in
 * files_dispatch.cpp name one of these structs as a template argument, and its RecordTraits
 * specialisation supplies the table. Paths arrive as std::filesystem::path and are passed to the
 * handlers in native form. Table order fixes the positions of the array form, so reordering
 * entries changes what existing callers mean.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/codecs.h"
#include "records/enumerations.h"
#include "records/record.h"

namespace kavelu::commands {

// The new name travels apart from the path, and run_rename_path passes both to the handler without
// joining them.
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
// One request carries the whole batch, so a single reply can list the failures among its paths.
struct TrashRequest {
    std::vector<std::filesystem::path> paths;
};
struct ReadTextRequest {
    std::filesystem::path path;
};
struct WorkspaceRequest {
    std::filesystem::path path;
};
struct DirectoryRequest {
    std::filesystem::path path;
    /// Raw folder entries to pass over: 0, then the previous page's `next`.
    std::uint64_t offset = 0;
};
// Name, size and time together describe the dropped file, as the request has no path;
// run_locate_dropped looks for a match in the candidate folders.
struct LocateDroppedRequest {
    std::string name;
    std::uint64_t size = 0;
    /// Milliseconds since 1970; earlier times are negative.
    std::int64_t modified_ms = 0;
};

}

namespace kavelu::records {

template<> struct RecordTraits<commands::RenamePathRequest> {
    using R = commands::RenamePathRequest;
    static constexpr std::string_view name = "variant Request::RenamePath";
    static constexpr auto fields = std::make_tuple(required("path", &R::path), required("name", &R::name));
};
template<> struct RecordTraits<commands::CreateDirectoryRequest> {
    using R = commands::CreateDirectoryRequest;
    static constexpr std::string_view name = "variant Request::CreateDirectory";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<commands::RemoveDirectoryRequest> {
    using R = commands::RemoveDirectoryRequest;
    static constexpr std::string_view name = "variant Request::RemoveDirectory";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<commands::MovePathRequest> {
    using R = commands::MovePathRequest;
    static constexpr std::string_view name = "variant Request::MovePath";
    // from and to have the same type, so swapping their entries would still decode array payloads
    // but reverse the move. For example, ["/a/x.md","/b"] fills from with /a/x.md and to with the
    // folder /b.
    static constexpr auto fields = std::make_tuple(
        required("from", &R::from),
        required("to", &R::to),
        defaulted("collision", &R::collision));
};
template<> struct RecordTraits<commands::TrashRequest> {
    using R = commands::TrashRequest;
    static constexpr std::string_view name = "variant Request::Trash";
    static constexpr auto fields = std::make_tuple(required("paths", &R::paths));
};
template<> struct RecordTraits<commands::ReadTextRequest> {
    using R = commands::ReadTextRequest;
    static constexpr std::string_view name = "variant Request::ReadText";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<commands::WorkspaceRequest> {
    using R = commands::WorkspaceRequest;
    static constexpr std::string_view name = "variant Request::Workspace";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};
template<> struct RecordTraits<commands::DirectoryRequest> {
    using R = commands::DirectoryRequest;
    static constexpr std::string_view name = "variant Request::Directory";
    // offset names the Usize codec explicitly, whereas size in LocateDroppedRequest has the same
    // C++ type but names none. Keep that difference in mind when copying an entry.
    static constexpr auto fields = std::make_tuple(required("path", &R::path), required<Usize>("offset", &R::offset));
};
template<> struct RecordTraits<commands::LocateDroppedRequest> {
    using R = commands::LocateDroppedRequest;
    static constexpr std::string_view name = "variant Request::LocateDropped";
    // The JSON key is modifiedMs while the member is modified_ms. The table is the only link
    // between the two spellings, so the member can be renamed without changing the wire format.
    static constexpr auto fields = std::make_tuple(
        required("name", &R::name),
        required("size", &R::size),
        required("modifiedMs", &R::modified_ms));
};

}

/*
 * Answers the requests about a document's git review and its conflict with the disk. Each request
 * has a struct for its payload, a RecordTraits specialization listing the fields, a check function
 * that tests the payload alone, and a run function that reads it again, calls the git or conflicts
 * code and writes the JSON reply. Nothing is kept here between calls: revisions and tokens come in
 * with the requests and go out with the replies.
 */
#include "disk/requests.h"

#include <cstdint>
#include <optional>
#include <string>

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/payload.h"
#include "base/record.h"
#include "conflicts/disk_changes.h"
#include "documents/document_replies.h"
#include "documents/open_documents.h"
#include "git.h"

namespace kavelu::disk {

namespace {

// Has the same single field as GitReviewRequest but stays a type of its own, since RecordTraits is
// chosen by type and gives each its own name.
struct ReviewConflictRequest {
    std::string id;
};
struct GitReviewRequest {
    std::string id;
};
struct PrepareDiskRequest {
    std::string id;
    std::uint64_t revision = 0;
    /// The disk-change token the window last saw, if any.
    std::optional<std::string> expected;
};
struct DiskChunkRequest {
    std::string id;
    std::string token;
    std::uint64_t from = 0;
};
struct AdoptDiskRequest {
    std::string id;
    std::string token;
};
// Unlike in PrepareDiskRequest, the expected token has to be given.
struct KeepMineRequest {
    std::string id;
    std::uint64_t revision = 0;
    std::string expected;
};

}

}

namespace kavelu::records {

// The specializations stand before the check and run functions because a template must be
// specialized before its first use. The field names are separate strings, so renaming a member
// does not change what a payload must contain.
template<> struct RecordTraits<disk::ReviewConflictRequest> {
    using R = disk::ReviewConflictRequest;
    static constexpr std::string_view name = "variant Request::ReviewConflict";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<disk::GitReviewRequest> {
    using R = disk::GitReviewRequest;
    static constexpr std::string_view name = "variant Request::GitReview";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<disk::PrepareDiskRequest> {
    using R = disk::PrepareDiskRequest;
    static constexpr std::string_view name = "variant Request::PrepareDisk";
    // Only `expected` may be missing; prepare_disk then gets an empty optional.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("revision", &R::revision), optional("expected", &R::expected));
};
template<> struct RecordTraits<disk::DiskChunkRequest> {
    using R = disk::DiskChunkRequest;
    static constexpr std::string_view name = "variant Request::DiskChunk";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("token", &R::token), required<Usize>("from", &R::from));
};
template<> struct RecordTraits<disk::AdoptDiskRequest> {
    using R = disk::AdoptDiskRequest;
    static constexpr std::string_view name = "variant Request::AdoptDisk";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("token", &R::token));
};
template<> struct RecordTraits<disk::KeepMineRequest> {
    using R = disk::KeepMineRequest;
    static constexpr std::string_view name = "variant Request::KeepMine";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("revision", &R::revision), required("expected", &R::expected));
};

}

namespace kavelu::disk {

// The check is given no engine, so it cannot tell whether the id belongs to a document; that is
// left to the run function.
PayloadVerdict check_review_conflict(const RequestPayload& request)
{
    return check_payload_as<ReviewConflictRequest>(request);
}

PayloadVerdict check_git_review(const RequestPayload& request)
{
    return check_payload_as<GitReviewRequest>(request);
}

PayloadVerdict check_prepare_disk(const RequestPayload& request)
{
    return check_payload_as<PrepareDiskRequest>(request);
}

PayloadVerdict check_disk_chunk(const RequestPayload& request)
{
    return check_payload_as<DiskChunkRequest>(request);
}

PayloadVerdict check_adopt_disk(const RequestPayload& request)
{
    return check_payload_as<AdoptDiskRequest>(request);
}

PayloadVerdict check_keep_mine(const RequestPayload& request)
{
    return check_payload_as<KeepMineRequest>(request);
}

// Reviews the text as it stood when copied: edits made while git runs are not in it, and the
// revision passed along tells which text was used.
Result<nlohmann::json> run_git_review(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<GitReviewRequest>(request));
    auto handle = TRY(filesystem::find_document(engine, payload.id));
    std::optional<std::string> path;
    std::string text;
    std::uint64_t revision = 0;
    {
        // Path, text and revision are copied under one lock so that they belong together; with
        // separate locks, an edit in between could pair old text with a newer revision.
        std::lock_guard lock(handle->lock);
        path = handle->document.path;
        text = handle->document.text.to_string();
        revision = handle->document.revision;
    }
    // git runs on the copy, with no lock held.
    return git::write_git_review(TRY(git::git_review(path, text, revision)));
}

namespace {

// Both arms build a json value, since the conditional needs one common type. A missing path gives
// null, so the reply keeps its key either way.
nlohmann::json path_or_null(const std::optional<std::string>& path)
{
    return path ? nlohmann::json(*path) : nlohmann::json(nullptr);
}

}

nlohmann::json write_conflict_review(const conflicts::ConflictReview& review)
{
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    return { { "revision", review.revision }, { "token", review.token }, { "diff", review.diff },
        { "truncated", review.truncated } };
}

// Returns a Result, where write_conflict_review returns plain JSON, because writing the document
// info can fail.
Result<nlohmann::json> write_prepared_disk(const conflicts::PreparedDisk& prepared)
{
    return nlohmann::json { { "token", prepared.token }, { "info", TRY(documents::write_document_info(prepared.info)) },
        { "backup", path_or_null(prepared.backup) } };
}

// The same shape as the prepared reply, but with no token.
Result<nlohmann::json> write_kept_mine(const conflicts::KeptMine& kept)
{
    return nlohmann::json { { "info", TRY(documents::write_document_info(kept.info)) }, { "backup", path_or_null(kept.backup) } };
}

Result<nlohmann::json> run_review_conflict(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<ReviewConflictRequest>(request));
    return write_conflict_review(TRY(conflicts::review_conflict(engine, payload.id)));
}

Result<nlohmann::json> run_prepare_disk(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<PrepareDiskRequest>(request));
    return write_prepared_disk(TRY(conflicts::prepare_disk(engine, payload.id, payload.revision, payload.expected)));
}

Result<nlohmann::json> run_disk_chunk(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<DiskChunkRequest>(request));
    return documents::write_chunk(TRY(conflicts::disk_chunk(engine, payload.id, payload.token, payload.from)));
}

// Takes a token but no revision, and answers with the bare document info, without a backup path.
Result<nlohmann::json> run_adopt_disk(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<AdoptDiskRequest>(request));
    return documents::write_document_info(TRY(conflicts::adopt_disk(engine, payload.id, payload.token)));
}

// Passes both the revision and the expected token on to keep_mine; the backup in the reply is null
// when keep_mine reports none.
Result<nlohmann::json> run_keep_mine(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<KeepMineRequest>(request));
    return write_kept_mine(TRY(conflicts::keep_mine(engine, payload.id, payload.revision, payload.expected)));
}

}

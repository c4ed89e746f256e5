/*
 * Declares the payloads of the requests about a document's file on disk, with the RecordTraits
 * that name their JSON members. Each payload starts with the document's id, and several add a
 * revision or a token string beside it. The request kind selects the struct, and the traits then
 * decide which members must be there.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/payload_check.h"
#include "records/record.h"

namespace kavelu::commands {

struct ReviewConflictRequest {
    std::string id;
};
struct GitReviewRequest {
    std::string id;
};
struct PrepareDiskRequest {
    std::string id;
    // The traits require a revision, so this 0 does not stand for a missing one.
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
struct KeepMineRequest {
    std::string id;
    std::uint64_t revision = 0;
    // A plain string, where PrepareDiskRequest has an optional one: here the caller must always
    // send the token.
    std::string expected;
};

/// The kinds that keep documents in step with their files on disk: payload check,
/// none for any other kind.
PayloadCheck check_disk_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::ReviewConflictRequest> {
    using R = commands::ReviewConflictRequest;
    static constexpr std::string_view name = "variant Request::ReviewConflict";
    // id stays the first field in the records of this file, since payload_document_id takes the
    // first element of a payload sent as a list to be the document's id.
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::GitReviewRequest> {
    using R = commands::GitReviewRequest;
    static constexpr std::string_view name = "variant Request::GitReview";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::PrepareDiskRequest> {
    using R = commands::PrepareDiskRequest;
    static constexpr std::string_view name = "variant Request::PrepareDisk";
    // Only expected may be left out; the struct then keeps an empty optional, which is distinct
    // from an empty string.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("revision", &R::revision), optional("expected", &R::expected));
};
template<> struct RecordTraits<commands::DiskChunkRequest> {
    using R = commands::DiskChunkRequest;
    static constexpr std::string_view name = "variant Request::DiskChunk";
    // from is read through Usize, while the revisions in this file use the default for
    // std::uint64_t, so keep the explicit type when editing this list.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("token", &R::token), required<Usize>("from", &R::from));
};
template<> struct RecordTraits<commands::AdoptDiskRequest> {
    using R = commands::AdoptDiskRequest;
    static constexpr std::string_view name = "variant Request::AdoptDisk";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("token", &R::token));
};
template<> struct RecordTraits<commands::KeepMineRequest> {
    using R = commands::KeepMineRequest;
    static constexpr std::string_view name = "variant Request::KeepMine";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("revision", &R::revision), required("expected", &R::expected));
};

}

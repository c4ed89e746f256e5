#include "disk/requests.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/payload.h"
#include "base/record.h"

namespace kavelu::disk {

namespace {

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
struct KeepMineRequest {
    std::string id;
    std::uint64_t revision = 0;
    std::string expected;
};

}

}

namespace kavelu::records {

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

}

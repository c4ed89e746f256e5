/*
 * Routes the disk kinds, the conflict and Git reviews among them, to the typed check of their
 * payloads. A kind without a case here gives nullopt, which check_request_payload takes as the cue
 * to try the next group.
 */
#include "commands/disk_payloads.h"

namespace kavelu::commands {

PayloadCheck check_disk_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::ReviewConflict:
        return check_payload_as<ReviewConflictRequest>(request);
    case RequestKind::GitReview:
        return check_payload_as<GitReviewRequest>(request);
    case RequestKind::PrepareDisk:
        return check_payload_as<PrepareDiskRequest>(request);
    case RequestKind::DiskChunk:
        return check_payload_as<DiskChunkRequest>(request);
    case RequestKind::AdoptDisk:
        return check_payload_as<AdoptDiskRequest>(request);
    case RequestKind::KeepMine:
        return check_payload_as<KeepMineRequest>(request);
    default:
        return std::nullopt;
    }
}

}

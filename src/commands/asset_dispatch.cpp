/*
 * Maps the three image asset kinds to the record types their payloads are checked as; nullopt
 * leaves another kind to the next check.
 */
#include "commands/asset_payloads.h"

namespace kavelu::commands {

PayloadCheck check_asset_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::AssetImport:
        return check_payload_as<AssetImportRequest>(request);
    case RequestKind::PrepareAssets:
        return check_payload_as<PrepareAssetsRequest>(request);
    case RequestKind::Image:
        return check_payload_as<ImageRequest>(request);
    default:
        return std::nullopt;
    }
}

}

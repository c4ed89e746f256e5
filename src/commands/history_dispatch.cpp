/*
 * Checks the payload of a history request by decoding it as the struct that belongs to its kind.
 */
#include "commands/history_payloads.h"

namespace kavelu::commands {

PayloadCheck check_history_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::HistoryList:
        return check_payload_as<HistoryListRequest>(request);
    case RequestKind::HistoryText:
        return check_payload_as<HistoryTextRequest>(request);
    case RequestKind::HistoryCompare:
        return check_payload_as<HistoryCompareRequest>(request);
    case RequestKind::HistoryRestore:
        return check_payload_as<HistoryRestoreRequest>(request);
    case RequestKind::HistoryRestoreBlock:
        return check_payload_as<HistoryRestoreBlockRequest>(request);
    case RequestKind::HistoryName:
        return check_payload_as<HistoryNameRequest>(request);
    case RequestKind::HistoryForget:
        return check_payload_as<HistoryForgetRequest>(request);
    case RequestKind::HistorySeal:
        return check_payload_as<HistorySealRequest>(request);
    // An empty result means the kind is not a history kind, not that its payload passed. A new
    // history kind without a case would land here with its payload unchecked.
    default:
        return std::nullopt;
    }
}

}

/*
 * Selects the record type for each conversion kind and runs the shared typed check on the payload.
 * A nullopt result means that the kind belongs to another group, not that its payload passed.
 */
#include "commands/conversion_payloads.h"

namespace kavelu::commands {

PayloadCheck check_conversion_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::Convert:
        return check_payload_as<ConvertRequest>(request);
    case RequestKind::Conversion:
        return check_payload_as<ConversionRequest>(request);
    case RequestKind::CancelConversion:
        return check_payload_as<CancelConversionRequest>(request);
    case RequestKind::ReleaseConversion:
        return check_payload_as<ReleaseConversionRequest>(request);
    case RequestKind::AcceptImport:
        return check_payload_as<AcceptImportRequest>(request);
    default:
        return std::nullopt;
    }
}

}

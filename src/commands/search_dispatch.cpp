#include "commands/search_dispatch.h"

#include "commands/search_payloads.h"

namespace kavelu::commands {

PayloadCheck check_search_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::TextSearch:
        return check_payload_as<TextSearchRequest>(request);
    case RequestKind::FileSearch:
        return check_payload_as<FileSearchRequest>(request);
    case RequestKind::CancelSearch:
        return check_payload_as<CancelSearchRequest>(request);
    default:
        return std::nullopt;
    }
}

// Raises the stop flag of the running search with that id; the search ends on its
// own. An id that names no running search changes nothing.
std::optional<Result<nlohmann::json>> dispatch_search_request(const Request& request, Engine& engine)
{
    if (request.kind != RequestKind::CancelSearch)
        return std::nullopt;
    auto read = read_payload<CancelSearchRequest>(request.payload);
    if (!read)
        return Result<nlohmann::json>(fail(Error::invalid(read.error())));
    engine.searches.with([&](auto& searches) {
        if (auto found = searches.find(read->id); found != searches.end())
            found->second->store(true);
    });
    return nlohmann::json(nullptr);
}

}

/*
 * Lists, forgets and clears recent files through the engine's database. Forgetting and clearing
 * also hand the desktop's own list to the database call, so that both lists can change together.
 * These two answer JSON null on success, and an error from the database ends the request.
 */
#include "commands/recent_dispatch.h"

#include "commands/recent_payloads.h"
#include "database/recent_files.h"
#include "text/utf8.h"

namespace kavelu::commands {

namespace {

nlohmann::json write_recent_entries(const std::vector<database::Recent>& entries)
{
    // Made an array up front so that an empty list is answered as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    // nlohmann::json throws when it serializes invalid UTF-8, hence the lossy conversion of the
    // path.
    for (const auto& entry : entries) {
        // Stored paths came in as JSON text; a row written some other way keeps its
        // readable parts.
        list.push_back({ { "kind", entry.kind }, { "missing", entry.missing }, { "path", text::utf8_lossy(entry.path) } });
    }
    return list;
}

Result<nlohmann::json> run_recent(Engine& engine)
{
    auto* database = TRY(engine_database(engine));
    return write_recent_entries(TRY(database::list_recent(*database)));
}

Result<nlohmann::json> run_forget_recent(const Request& request, Engine& engine)
{
    // Read ahead of the database lookup, so a bad payload is `Invalid` even when there is no
    // database.
    auto read = read_payload<ForgetRecentRequest>(request.payload);
    if (!read)
        return fail(Error::invalid(read.error()));
    auto* database = TRY(engine_database(engine));
    TRY(database::forget_recent(*database, read->path.native(), engine.shell_recent.get()));
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_clear_recent(Engine& engine)
{
    auto* database = TRY(engine_database(engine));
    TRY(database::clear_recent(*database, engine.shell_recent.get()));
    return nlohmann::json(nullptr);
}

}

PayloadCheck check_recent_payload(const Request& request)
{
    if (request.kind == RequestKind::ForgetRecent)
        return check_payload_as<ForgetRecentRequest>(request);
    // The other two recent kinds are unit kinds and carry no payload to check.
    return std::nullopt;
}

std::optional<Result<nlohmann::json>> dispatch_recent_request(const Request& request, Engine& engine)
{
    switch (request.kind) {
    case RequestKind::Recent:
        return run_recent(engine);
    case RequestKind::ForgetRecent:
        return run_forget_recent(request, engine);
    case RequestKind::ClearRecent:
        return run_clear_recent(engine);
    default:
        return std::nullopt;
    }
}

}

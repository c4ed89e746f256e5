/*
 * Reads and stores the settings record in the engine's database and answers the first-run flag
 * from the engine itself. check_settings_payload decodes a payload for its verdict alone, so the
 * handler decodes it again to get the value.
 */
#include "commands/settings_dispatch.h"

#include "commands/settings_payloads.h"
#include "database/settings_rows.h"

namespace kavelu::commands {

namespace {

Result<nlohmann::json> run_settings(Engine& engine)
{
    auto* database = TRY(engine_database(engine));
    return config::settings_to_json(TRY(database::load_settings(*database)));
}

// Stores the record whole after its checks. The other windows hear of it from the
// window that sent it, once this answers.
Result<nlohmann::json> run_configure(const Request& request, Engine& engine)
{
    // Decoded before the database is asked for, so a refused payload never touches the stored
    // record.
    auto read = read_payload<ConfigureRequest>(request.payload);
    if (!read)
        return fail(Error::invalid(read.error()));
    auto* database = TRY(engine_database(engine));
    TRY(database::store_settings(*database, read->settings));
    return nlohmann::json(nullptr);
}

}

PayloadCheck check_settings_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::Configure:
        return check_payload_as<ConfigureRequest>(request);
    // Only checked here; dispatch_settings_request answers none for this kind.
    case RequestKind::DuplicateTheme:
        return check_payload_as<DuplicateThemeRequest>(request);
    default:
        return std::nullopt;
    }
}

std::optional<Result<nlohmann::json>> dispatch_settings_request(const Request& request, Engine& engine)
{
    switch (request.kind) {
    case RequestKind::Settings:
        return run_settings(engine);
    case RequestKind::Configure:
        return run_configure(request, engine);
    case RequestKind::FirstRun:
        // Needs no database, so this answers even when the settings cannot be loaded.
        return nlohmann::json(engine.first_run);
    default:
        return std::nullopt;
    }
}

}

/*
 * Serves the requests that list, forget and clear recent entries, turning payloads into database
 * calls and rows into JSON. Only forgetting one entry reads a payload: check_forget_recent and
 * run_forget_recent both go through the field table of ForgetRecentRequest. Forgetting and
 * clearing also hand the engine's shell_recent to the database call, while listing needs the
 * database alone.
 */
#include "files/recent_requests.h"

#include <filesystem>

#include "base/payload.h"
#include "base/record.h"
#include "base/utf8.h"
#include "database/recent_files.h"
#include "engine.h"

namespace kavelu::files {

namespace {

struct ForgetRecentRequest {
    std::filesystem::path path;
};

}

}

namespace kavelu::records {

template<> struct RecordTraits<files::ForgetRecentRequest> {
    using R = files::ForgetRecentRequest;
    static constexpr std::string_view name = "variant Request::ForgetRecent";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};

}

namespace kavelu::files {

namespace {

nlohmann::json write_recent_entries(const std::vector<database::Recent>& entries)
{
    // Made an array explicitly so that an empty list is written as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) {
        // Stored paths came in as JSON text; a row written some other way keeps its
        // readable parts.
        list.push_back({ { "kind", entry.kind }, { "missing", entry.missing }, { "path", text::utf8_lossy(entry.path) } });
    }
    return list;
}

}

PayloadVerdict check_forget_recent(const RequestPayload& request)
{
    return check_payload_as<ForgetRecentRequest>(request);
}

Result<nlohmann::json> run_recent(const RequestPayload&, Engine& engine, const std::string&)
{
    auto* database = TRY(engine_database(engine));
    return write_recent_entries(TRY(database::list_recent(*database)));
}

Result<nlohmann::json> run_forget_recent(const RequestPayload& request, Engine& engine, const std::string&)
{
    // A payload that cannot be read ends as an invalid error here, before the database is asked
    // for.
    auto read = read_payload<ForgetRecentRequest>(request);
    if (!read)
        return fail(Error::invalid(read.error()));
    auto* database = TRY(engine_database(engine));
    TRY(database::forget_recent(*database, read->path.native(), engine.shell_recent.get()));
    // Null is the reply of a request that worked and has nothing to give back.
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_clear_recent(const RequestPayload&, Engine& engine, const std::string&)
{
    auto* database = TRY(engine_database(engine));
    TRY(database::clear_recent(*database, engine.shell_recent.get()));
    return nlohmann::json(nullptr);
}

}

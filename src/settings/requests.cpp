#include "settings/requests.h"

#include <map>
#include <string>

#include "base/payload.h"
#include "base/record.h"
#include "config/settings.h"
#include "database/settings_rows.h"
#include "engine.h"
#include "telemetry/loop.h"

namespace kavelu::settings {

namespace {

struct ConfigureRequest {
    /// The whole record to store; keys left out took their defaults.
    config::Settings settings;
};

}

}

namespace kavelu::records {

template<> struct RecordTraits<settings::ConfigureRequest> {
    using R = settings::ConfigureRequest;
    static constexpr std::string_view name = "variant Request::Configure";
    static constexpr auto fields = std::make_tuple(required("settings", &R::settings));
};

}

namespace kavelu::settings {

PayloadVerdict check_configure(const RequestPayload& request)
{
    return check_payload_as<ConfigureRequest>(request);
}

Result<nlohmann::json> run_settings(const RequestPayload&, Engine& engine, const std::string&)
{
    auto* database = TRY(engine_database(engine));
    return config::settings_to_json(TRY(database::load_settings(*database)));
}

// Stores the record whole after its checks. The other windows hear of it from the
// window that sent it, once this answers.
Result<nlohmann::json> run_configure(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto read = read_payload<ConfigureRequest>(request);
    if (!read)
        return fail(Error::invalid(read.error()));
    auto* database = TRY(engine_database(engine));
    TRY(database::store_settings(*database, read->settings));
    if (auto telemetry = engine.telemetry.context())
        telemetry::start_telemetry(telemetry, read->settings.telemetry);
    return nlohmann::json(nullptr);
}

}

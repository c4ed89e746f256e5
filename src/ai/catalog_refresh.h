#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ai/catalog.h"
#include "base/payload_fwd.h"
#include "base/result.h"
#include "net/url.h"
#include "records/ai_records.h"
#include "records/secret_text.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::database {
class Database;
}

namespace kavelu::platform {
class CredentialStore;
}

namespace kavelu::ai {

/// The catalogue's address: `CatalogUrl`, or for tests `KAVELU_AI_CATALOG_URL` when
/// that is http or https on this computer.
net::Url catalog_url();

/// What a refresh needs of the engine, held so that a background refresh can
/// outlive it.
struct RefreshParts {
    std::shared_ptr<database::Database> database;
    std::shared_ptr<platform::CredentialStore> credential_store;
    std::function<std::int64_t()> clock;
    static RefreshParts of(Engine& engine);
    /// Whole Unix seconds, 0 before 1970.
    std::int64_t now() const;
};

/// True when a day or more has passed since the last attempt (never: due); false
/// when the row does not read or its stamp lies in the future.
bool catalog_refresh_due(Engine& engine);
bool catalog_refresh_due(const RefreshParts& parts);

/// Downloads the catalogue through the assistant's proxy: status 200 only, at most
/// 1 MiB of UTF-8. Any failure is `Invalid` "AI model catalogue".
Result<std::string> fetch_ai_catalog(const records::Proxy& proxy, const records::SecretText* password,
                                     const net::Url& url);

/// Stamps the attempt, downloads and keeps a valid copy newer than the one in force;
/// answers the copy in force afterwards. Only the stamp and the settings can fail it.
/// Without `force`, does nothing unless a refresh is due.
Result<Catalog> refresh_ai_catalog(Engine& engine, bool force);
Result<Catalog> refresh_ai_catalog(const RefreshParts& parts, bool force);

Result<nlohmann::json> run_ai_catalog(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_ai_catalog_refresh(const RequestPayload& request, Engine& engine, const std::string& window);

}

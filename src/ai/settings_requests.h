#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/http_client.h"
#include "ai/settings_record.h"
#include "base/payload_fwd.h"
#include "base/result.h"
#include "records/secret_text.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::database {
class Database;
}

namespace kavelu::ai {

/// The stored settings; the defaults when there is no row, and also, with one line on
/// standard error, when the row does not read: the row stays as it is until the next
/// change stores a whole new record.
Result<SavedAiSettings> load_ai_settings(Engine& engine);
Result<SavedAiSettings> load_ai_settings(database::Database& database);
Result<void> store_ai_settings(Engine& engine, const SavedAiSettings& settings);

/// What the front end sees of the settings: which providers have a key and whether a
/// proxy password is stored, never an id or a secret.
nlohmann::json ai_settings_reply(const SavedAiSettings& settings);

/// Stores the seven settings and, when one is given, the chosen provider's key. A key
/// the credential store refuses still lets the settings be stored (the provider keeps
/// the key it had); the store's refusal is then the answer.
Result<nlohmann::json> configure_ai(Engine& engine, records::AiConfig config, std::optional<records::SecretText> key);
Result<nlohmann::json> set_ai_proxy_password(Engine& engine, records::SecretText password);
Result<nlohmann::json> configure_ai_actions(Engine& engine, std::vector<records::Action> actions);
/// Stores `changed` and adds to `forget` the credentials nothing names any more: the
/// ones only `loaded` named, or, when the store fails, the ones only `changed` named.
/// The caller hands them to `forget_credentials` once it has let go of the settings
/// lock, since the credential store may take its time.
Result<nlohmann::json> save_ai_settings(Engine& engine, const SavedAiSettings& loaded, const SavedAiSettings& changed,
                                        std::vector<std::string>& forget);
/// Deletes the entries; a failure leaves an entry that nothing names or reads again.
void forget_credentials(Engine& engine, const std::vector<std::string>& ids);
Result<void> check_ai_actions(const std::vector<records::Action>& actions);

/// The result of a proxy test that reached its target.
struct ProxyTest {
    std::uint64_t millis = 0;
};
/// Reaches the stored provider's endpoint (or the catalogue's address) through the
/// stored proxy settings.
Result<ProxyTest> test_ai_proxy(Engine& engine);
Result<ProxyTest> probe_ai_proxy(const records::Proxy& proxy, const net::Url& target,
                                 std::optional<records::SecretText> password, const ClientTimeouts& timeouts);
nlohmann::json write_proxy_test(const ProxyTest& test);

/// Handlers of the request kinds.
Result<nlohmann::json> run_ai_settings(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_configure_ai(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_ai_proxy_password(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_configure_ai_actions(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_ai_test_proxy(const RequestPayload& request, Engine& engine, const std::string& window);

}

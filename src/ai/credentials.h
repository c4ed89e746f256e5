#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/settings_record.h"
#include "base/result.h"
#include "platform/credential_store.h"
#include "records/secret_text.h"

namespace kavelu::ai {

/// The most a store entry may hold, checked before the store is called.
inline constexpr std::size_t MaxSecretBytes = 2560;

/// "backend.keychainFailed" with the store's one-line `status`.
Error credential_error(std::string status);
/// What the writer is told of a failed store operation: "backend.keychainUnavailable"
/// when no store answers at all (which says so in words, with no bus message), else
/// `credential_error` with the store's status.
Error credential_failure_error(platform::CredentialFailure failure);

Result<records::SecretText> read_credential(platform::CredentialStore& store, std::string_view id);
Result<void> store_credential(platform::CredentialStore& store, std::string_view id, std::string_view secret);
Result<void> delete_credential(platform::CredentialStore& store, std::string_view id);

/// The entry's secret as text; "backend.aiAuthentication" when it is not UTF-8.
Result<records::SecretText> read_secret_text(platform::CredentialStore& store, std::string_view id);
/// Stores the secret under a new random id; none (nothing stored) for an empty one.
Result<std::optional<std::string>> store_new_credential(platform::CredentialStore& store, const records::SecretText& secret);
/// A version 4 UUID from the system's random source.
std::string new_credential_id();

/// What one run or key test needs from the store.
struct AiSecrets {
    /// None only for the "custom" provider without a stored key.
    std::optional<records::SecretText> key;
    /// Only for a custom proxy with a user name and a stored password.
    std::optional<records::SecretText> proxy_password;
};
/// A provider that needs a key and has none stored fails with "backend.aiKeyMissing",
/// or with "backend.keychainUnavailable" when no store answers: then the key the writer
/// typed could not have been kept, and asking for it again would not help.
Result<AiSecrets> load_ai_key(platform::CredentialStore& store, const SavedAiSettings& settings);
/// The proxy password when the proxy is custom, has a user name and one is stored.
Result<std::optional<records::SecretText>> load_proxy_password(platform::CredentialStore& store,
                                                               const SavedAiSettings& settings);

}

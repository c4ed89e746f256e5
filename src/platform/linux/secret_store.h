#pragma once

#include <chrono>

#include "platform/credential_store.h"

namespace kavelu::platform {

/// How long one operation on the Secret Service may take. Every operation has
/// `call`; only once the service shows a prompt (to unlock a keyring) does the
/// operation get `prompt` from then on, for the writer to answer it.
struct SecretWaits {
    std::chrono::milliseconds call { std::chrono::seconds(5) };
    std::chrono::milliseconds prompt { std::chrono::minutes(2) };
};

/// The freedesktop Secret Service through libsecret: one item per secret under the
/// schema "ai.kavelu.credentials", attributes `service` (that same name) and
/// `account` (the credential id), kept in the keyring the desktop names its default.
/// There is no clear-text fallback: without a Secret Service on the session bus, or
/// without a default keyring, every operation fails. No operation waits past its
/// `SecretWaits`, and none holds a lock of the store's own, so callers may run
/// several at once.
class SecretServiceStore final : public CredentialStore {
public:
    explicit SecretServiceStore(SecretWaits waits = {});

    std::expected<std::string, CredentialFailure> read(std::string_view id) override;
    std::expected<void, CredentialFailure> write(std::string_view id, std::string_view secret) override;
    std::expected<void, CredentialFailure> remove(std::string_view id) override;

private:
    SecretWaits m_waits;
};

}

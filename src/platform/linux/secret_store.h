#pragma once

#include "platform/credential_store.h"

namespace kavelu::platform {

/// The freedesktop Secret Service through libsecret: one item per secret under the
/// schema "ai.kavelu.credentials", attributes `service` (that same name) and
/// `account` (the credential id). There is no clear-text fallback: without a
/// Secret Service on the session bus every operation fails.
class SecretServiceStore final : public CredentialStore {
public:
    std::expected<std::string, CredentialFailure> read(std::string_view id) override;
    std::expected<void, CredentialFailure> write(std::string_view id, std::string_view secret) override;
    std::expected<void, CredentialFailure> remove(std::string_view id) override;
};

}

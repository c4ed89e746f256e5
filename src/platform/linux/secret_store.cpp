#include "platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <string>

namespace kavelu::platform {

namespace {

constexpr const char* ServiceName = "ai.kavelu.credentials";

const SecretSchema* credential_schema()
{
    static const SecretSchema schema = {
        ServiceName,
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// A failure to reach the service at all is told apart from one the service reports.
CredentialFailure failure_of(GError* error)
{
    std::string reason = error && error->message ? error->message : "unknown failure";
    bool unreachable = error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR);
    if (error)
        g_error_free(error);
    return { false, (unreachable ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ") + reason };
}

}

std::expected<std::string, CredentialFailure> SecretServiceStore::read(std::string_view id)
{
    std::string account(id);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service", ServiceName,
                                                            "account", account.c_str(), nullptr);
    if (error)
        return std::unexpected(failure_of(error));
    if (!value)
        return std::unexpected(CredentialFailure { true, std::string(MissingCredentialStatus) });
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    // The value's own memory is non-pageable and wiped by libsecret when released.
    secret_value_unref(value);
    return secret;
}

std::expected<void, CredentialFailure> SecretServiceStore::write(std::string_view id, std::string_view secret)
{
    std::string account(id);
    std::string label = account + "." + ServiceName;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                        nullptr, &error, "service", ServiceName, "account",
                                                        account.c_str(), nullptr);
    secret_value_unref(value);
    if (!stored || error)
        return std::unexpected(failure_of(error));
    return {};
}

std::expected<void, CredentialFailure> SecretServiceStore::remove(std::string_view id)
{
    std::string account(id);
    GError* error = nullptr;
    secret_password_clear_sync(credential_schema(), nullptr, &error, "service", ServiceName, "account", account.c_str(),
                               nullptr);
    if (error)
        return std::unexpected(failure_of(error));
    return {};
}

}

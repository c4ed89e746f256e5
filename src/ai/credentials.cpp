/*
 * Moves API keys and proxy passwords between the platform's credential store and the AI code. Thin
 * wrappers turn store failures into messages for the writer, and read_secret_text adds a check
 * that the bytes are text. Secrets are filed under random ids, and the saved settings hold those
 * ids, so load_ai_key starts from the settings to gather what a run needs. The functions keep no
 * state of their own.
 */
#include "ai/credentials.h"

#include <sys/random.h>

#include <array>
#include <cstdio>

#include "ai/providers/providers.h"
#include "base/utf8.h"

using kavelu::text::is_valid_utf8;

namespace kavelu::ai {

Error credential_error(std::string status)
{
    return Error::localized(LocalizedMessage("backend.keychainFailed").message_with_owned_string("status", std::move(status)));
}

// The status is dropped when the store is absent; otherwise it is moved into the message, which is
// why the failure is taken by value.
Error credential_failure_error(platform::CredentialFailure failure)
{
    if (failure.absent)
        return localized_error("backend.keychainUnavailable");
    return credential_error(std::move(failure.status));
}

Result<records::SecretText> read_credential(platform::CredentialStore& store, std::string_view id)
{
    auto read = store.read(id);
    if (!read)
        return fail(credential_failure_error(std::move(read.error())));
    // The bytes are wrapped unchecked, so callers that need text go through read_secret_text.
    return records::SecretText(std::move(*read));
}

Result<void> store_credential(platform::CredentialStore& store, std::string_view id, std::string_view secret)
{
    // The size is in bytes, despite the "chars" in the message: 2560 ASCII characters fit, but
    // only 1280 that take two bytes each in UTF-8. A refused secret never reaches the store.
    if (secret.size() > MaxSecretBytes)
        return fail(credential_error("Attribute 'secret' is longer than platform limit of 2560 chars"));
    auto written = store.write(id, secret);
    if (!written)
        return fail(credential_failure_error(std::move(written.error())));
    return {};
}

Result<void> delete_credential(platform::CredentialStore& store, std::string_view id)
{
    auto removed = store.remove(id);
    if (!removed)
        return fail(credential_failure_error(std::move(removed.error())));
    return {};
}

Result<records::SecretText> read_secret_text(platform::CredentialStore& store, std::string_view id)
{
    auto secret = TRY(read_credential(store, id));
    // A store entry can hold arbitrary bytes, so this is checked before a secret is used as text.
    if (!is_valid_utf8(secret.reveal()))
        return fail(localized_error("backend.aiAuthentication"));
    return secret;
}

std::string new_credential_id()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, or -1 when a signal interrupts it. Only a
    // positive count moves the position, so the loop goes on until all 16 bytes are random.
    while (filled < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    // Sets the version digit to 4 and keeps the low half of the byte: 0xab becomes 0x4b.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // Sets the top two bits to 10, the UUID variant, so the fourth group starts with 8, 9, a or b:
    // 0xff becomes 0xbf.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    // Holds 32 hex digits, 4 hyphens and the closing null.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

Result<std::optional<std::string>> store_new_credential(platform::CredentialStore& store, const records::SecretText& secret)
{
    // An empty secret is a success without an id, which callers must tell apart from a failed
    // store call.
    if (secret.empty())
        return std::optional<std::string>();
    std::string id = new_credential_id();
    // The id is returned only once the write has succeeded. The caller has to save it, as nothing
    // else leads back to the entry.
    TRY(store_credential(store, id, secret.reveal()));
    return std::optional<std::string>(std::move(id));
}

Result<std::optional<records::SecretText>> load_proxy_password(platform::CredentialStore& store,
                                                               const SavedAiSettings& settings)
{
    const auto& proxy = settings.config.proxy;
    // A missing condition means that no password is needed, which is a success. Once all three
    // hold, a failed read is an error and not "none".
    if (proxy.mode != records::ProxyMode::Custom || proxy.username.empty() || !settings.proxy_credential)
        return std::optional<records::SecretText>();
    return std::optional<records::SecretText>(TRY(read_secret_text(store, *settings.proxy_credential)));
}

namespace {

// No key stored: asking for it is the answer, unless no store answers, when the key
// the writer typed could never have been kept. The store is asked for an entry that
// cannot exist, only to learn whether it answers.
Error missing_key_error(platform::CredentialStore& store)
{
    // The id is freshly made, so the read is expected to fail; what counts is how. An absent store
    // means the key could not be kept, while any other outcome leads to the request for a key.
    auto probe = store.read(new_credential_id());
    if (!probe && probe.error().absent)
        return localized_error("backend.keychainUnavailable");
    return localized_error("backend.aiKeyMissing");
}

}

Result<AiSecrets> load_ai_key(platform::CredentialStore& store, const SavedAiSettings& settings)
{
    const auto& provider = settings.config.provider;
    // An unknown provider is refused before the store is touched.
    if (!provider_entry(provider))
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "ui.aiSettings")));
    AiSecrets secrets;
    // A saved id is followed for every provider, "custom" included, and a failed read ends the
    // call. Only "custom" may go on without an id, leaving the key empty.
    if (auto found = settings.credentials.find(provider); found != settings.credentials.end())
        secrets.key = TRY(read_secret_text(store, found->second));
    else if (provider != "custom")
        return fail(missing_key_error(store));
    // On failure the key read above is wiped as `secrets` goes.
    secrets.proxy_password = TRY(load_proxy_password(store, settings));
    return secrets;
}

}

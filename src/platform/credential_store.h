#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace kavelu::platform {

/// Why a credential-store operation failed: a one-line description for the writer.
struct CredentialFailure {
    /// The entry does not exist (only a read reports this).
    bool missing = false;
    std::string status;
    /// No secret store answers at all: none runs on the session's bus, or there is no
    /// bus. What the writer can do about it differs from a store that answered and failed.
    bool absent = false;
};

inline constexpr std::string_view MissingCredentialStatus = "No matching entry found in secure storage";

/// The desktop's secret store: one entry per secret, named by its credential id.
/// The engine never keeps a secret anywhere else.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    /// The secret's bytes; the caller wipes them.
    virtual std::expected<std::string, CredentialFailure> read(std::string_view id) = 0;
    /// Stores or overwrites the entry.
    virtual std::expected<void, CredentialFailure> write(std::string_view id, std::string_view secret) = 0;
    /// Removes the entry; one that does not exist counts as removed.
    virtual std::expected<void, CredentialFailure> remove(std::string_view id) = 0;
};

/// A store in memory, for engines without a desktop (tests and tools). It can be
/// told to refuse every operation, as a locked keyring would, or to be absent, as
/// a session without a keyring is.
class MemoryCredentialStore final : public CredentialStore {
public:
    std::expected<std::string, CredentialFailure> read(std::string_view id) override;
    std::expected<void, CredentialFailure> write(std::string_view id, std::string_view secret) override;
    std::expected<void, CredentialFailure> remove(std::string_view id) override;

    void set_unavailable(bool unavailable);
    void set_absent(bool absent);
    std::size_t size();
    bool contains(std::string_view id);

private:
    std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_entries;
    bool m_unavailable = false;
    bool m_absent = false;
};

}

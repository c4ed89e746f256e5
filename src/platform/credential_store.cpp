/*
 * Keeps secrets in a map in this process's memory, with one mutex taken for the whole of every
 * public call. Reading, writing and removing first look at the two refusal flags and fail while
 * either is set; counting and looking up an id skip them, so the entries can be inspected even
 * then. Old secret bytes are zeroed before an entry is overwritten or erased.
 */
#include "platform/credential_store.h"

#include <sodium.h>

namespace kavelu::platform {

namespace {

// Absence wins when both flags are set. `missing` stays false either way, so a refusal is never
// taken for an entry that isn't there.
CredentialFailure unavailable_failure(bool absent)
{
    if (absent)
        return { false, "Couldn't access platform secure storage: no secret store runs in this session", true };
    return { false, "Couldn't access platform secure storage: the store is unavailable" };
}

// sodium_memzero is not optimised away as a plain memset before a free may be. It clears the
// current length only, so it must run before the text is changed.
void wipe(std::string& text)
{
    if (!text.empty())
        sodium_memzero(text.data(), text.size());
}

}

std::expected<std::string, CredentialFailure> MemoryCredentialStore::read(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    if (m_unavailable || m_absent)
        return std::unexpected(unavailable_failure(m_absent));
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return std::unexpected(CredentialFailure { true, std::string(MissingCredentialStatus) });
    return found->second;
}

std::expected<void, CredentialFailure> MemoryCredentialStore::write(std::string_view id, std::string_view secret)
{
    std::lock_guard lock(m_mutex);
    if (m_unavailable || m_absent)
        return std::unexpected(unavailable_failure(m_absent));
    auto [entry, added] = m_entries.try_emplace(std::string(id));
    // A new id has an empty value here, so nothing is wiped. For an existing one the wipe must
    // precede the assign, which may free the old buffer or leave the tail of a longer secret
    // behind.
    wipe(entry->second);
    entry->second.assign(secret);
    return {};
}

std::expected<void, CredentialFailure> MemoryCredentialStore::remove(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    if (m_unavailable || m_absent)
        return std::unexpected(unavailable_failure(m_absent));
    if (auto found = m_entries.find(id); found != m_entries.end()) {
        wipe(found->second);
        m_entries.erase(found);
    }
    return {};
}

void MemoryCredentialStore::set_unavailable(bool unavailable)
{
    std::lock_guard lock(m_mutex);
    m_unavailable = unavailable;
}

void MemoryCredentialStore::set_absent(bool absent)
{
    std::lock_guard lock(m_mutex);
    m_absent = absent;
}

std::size_t MemoryCredentialStore::size()
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

bool MemoryCredentialStore::contains(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    return m_entries.contains(id);
}

}

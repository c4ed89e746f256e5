#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/credential_store.h"

namespace kavelu::testing {

/// A credential store in memory whose reads or writes, as chosen, wait until the test
/// lets them go, as a keyring does while its prompt waits to be answered.
class WaitingStore final : public platform::CredentialStore {
public:
    WaitingStore(bool hold_reads, bool hold_writes)
        : m_hold_reads(hold_reads)
        , m_hold_writes(hold_writes)
    {
    }

    std::expected<std::string, platform::CredentialFailure> read(std::string_view id) override
    {
        if (m_hold_reads)
            hold();
        return memory.read(id);
    }
    std::expected<void, platform::CredentialFailure> write(std::string_view id, std::string_view secret) override
    {
        if (m_hold_writes)
            hold();
        return memory.write(id, secret);
    }
    std::expected<void, platform::CredentialFailure> remove(std::string_view id) override { return memory.remove(id); }

    /// Returns once an operation waits.
    void wait_for_caller()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_waiting; });
    }
    /// Lets every operation through, now and from now on.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    platform::MemoryCredentialStore memory;

private:
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }

    const bool m_hold_reads;
    const bool m_hold_writes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_released = false;
};

}

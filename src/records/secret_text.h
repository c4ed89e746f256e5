#pragma once

#include <ostream>
#include <string>
#include <utility>

#include <sodium.h>

#include "base/codecs.h"

namespace kavelu::records {

/// A secret the writer typed (a password, a key): readable only through `reveal`,
/// printed as a placeholder, never written back into JSON, and wiped from memory
/// when dropped.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text)
        : m_text(std::move(text))
    {
    }
    SecretText(const SecretText&) = default;
    SecretText& operator=(const SecretText& other)
    {
        if (this != &other) {
            wipe();
            m_text = other.m_text;
        }
        return *this;
    }
    SecretText(SecretText&& other) noexcept
        : m_text(std::move(other.m_text))
    {
        other.wipe();
    }
    SecretText& operator=(SecretText&& other) noexcept
    {
        if (this != &other) {
            wipe();
            m_text = std::move(other.m_text);
            other.wipe();
        }
        return *this;
    }
    ~SecretText() { wipe(); }

    /// The text itself, for the one place that hands it on (the credential store).
    const std::string& reveal() const { return m_text; }
    bool empty() const { return m_text.empty(); }

    bool operator==(const SecretText&) const = default;

    friend std::ostream& operator<<(std::ostream& out, const SecretText&) { return out << "(secret)"; }
    /// Test frameworks print values through this; the secret stays out of their logs.
    friend void PrintTo(const SecretText&, std::ostream* out) { *out << "(secret)"; }

private:
    void wipe()
    {
        if (!m_text.empty())
            sodium_memzero(m_text.data(), m_text.size());
        m_text.clear();
    }

    std::string m_text;
};

/// Reads a secret as a JSON string ("a string" when it is anything else). A secret
/// has no JSON form of its own: writing one is refused.
struct SecretCodec {
    using Value = SecretText;
    static Expected<SecretText> read(Reader& reader) { return SecretText(TRY(String::read(reader))); }
    static Expected<SecretText> read(const nlohmann::json& value, Surplus surplus)
    {
        return SecretText(TRY(String::read(value, surplus)));
    }
    static Expected<OrderedJson> write(const SecretText&) { return std::unexpected(unplaced("a secret is never written")); }
};

template<> struct CodecFor<SecretText> { using type = SecretCodec; };

}

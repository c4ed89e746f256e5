/*
 * Runs OpenSSL's EVP digest over bytes given in pieces: the constructor starts a context or ends
 * the process, `update` adds to it, and `hex_digest` closes it and starts it afresh, so one object
 * can hash several texts in turn.
 */
#include "text/sha256.h"

#include <cstdlib>
#include <cstdio>

#include <openssl/evp.h>

namespace kavelu::text {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    // Without a digest context nothing the engine promises about files holds.
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1) {
        std::fputs("SHA-256 is not available\n", stderr);
        std::abort();
    }
}

// Defaulted here because `unique_ptr` needs the complete `State` to destroy it.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes)
{
    if (!bytes.empty())
        EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size());
}

std::string Sha256::hex_digest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest, &length);
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        // High half first, so the byte 0x3A gives "3a".
        out += Digits[digest[i] >> 4];
        out += Digits[digest[i] & 15];
    }
    // A finalised context takes no more data until it is initialised again.
    EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr);
    return out;
}

std::string sha256_hex(std::string_view bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

}

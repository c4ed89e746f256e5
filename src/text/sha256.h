#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kavelu::text {

/// A running SHA-256, fed in pieces.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::string_view bytes);
    /// The 64 lower-case hexadecimal digits of the digest of everything fed so far.
    std::string hex_digest();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}

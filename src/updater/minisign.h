#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::updater {

/// A minisign public key: its 8-byte key id and the Ed25519 key.
struct MinisignKey {
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, 32> key {};
};

/// What a signature was made over: the file itself ("Ed", legacy) or its
/// BLAKE2b-512 digest ("ED", prehashed, minisign's default).
enum class SignedForm { Legacy, Prehashed };

/// A minisign signature file, read.
struct MinisignSignature {
    SignedForm form { SignedForm::Prehashed };
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, 64> signature {};
    /// The text after "trusted comment: ", exactly as signed.
    std::string trusted_comment;
    /// Ed25519 over the signature followed by the trusted comment.
    std::array<unsigned char, 64> global_signature {};
};

/// Reads a public key: the Base64 line alone, or the whole key file with its
/// "untrusted comment:" line first.
Result<MinisignKey> parse_minisign_key(std::string_view text);

/// Reads a signature given as the signature file's text or as the standard Base64
/// of that text (surrounding white space ignored in both).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

/// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string key_id_text(const std::array<unsigned char, 8>& key_id);

/// Checks a signature over `data` with `key`: the key ids must match, the signature
/// must be the key's over the data (or its BLAKE2b-512 digest for the prehashed
/// form), and the global signature must cover the trusted comment.
Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature, std::span<const unsigned char> data);

/// The same check over a prehashed signature whose digest the caller computed
/// while reading the data (for files too large to hold).
Result<void> verify_minisign_digest(const MinisignKey& key, const MinisignSignature& signature,
                                    const std::array<unsigned char, 64>& blake2b_digest);

/// Checks the signature of a file read through `fd` from its start, reading it in
/// pieces for the prehashed form; the legacy form reads the whole file, which is
/// refused past `legacy_limit` bytes.
Result<void> verify_minisign_file(const MinisignKey& key, const MinisignSignature& signature, int fd,
                                  std::uint64_t legacy_limit);

}

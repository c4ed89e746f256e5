/*
 * Reads minisign public keys and signature files and checks Ed25519 signatures with libsodium. The
 * parsers check every length before copying bytes into fixed arrays, so the verifying functions
 * work on complete values. Verification starts with check_key, which also starts libsodium, then
 * checks the signature over the data or its BLAKE2b digest, and ends with check_global for the
 * trusted comment. verify_minisign_file reads a descriptor and hands over to one of the two
 * in-memory functions, depending on the signature's form.
 */
#include "updater/minisign.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <sodium.h>
#include <unistd.h>

#include "text/base64.h"

namespace kavelu::updater {

namespace {

constexpr std::string_view UntrustedPrefix = "untrusted comment:";
// The trailing space belongs to the prefix: the comment text is cut off at this length, and the
// global signature covers only what follows.
constexpr std::string_view TrustedPrefix = "trusted comment: ";
// minisign's own limit on a comment line, with room for the prefix.
constexpr std::size_t LineLimit = 8192;
constexpr std::size_t ReadPiece = 65536;

// sodium_init gives 0 on the first start, 1 when already started and -1 on failure, hence the test
// for at least 0. It runs once, so a failure lasts for the life of the process.
bool sodium_ready()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

Error signature_error(std::string text)
{
    return Error::invalid("the update's signature " + std::move(text));
}

// The result is a view into the argument, whose storage must outlive it.
std::string_view trim_blanks(std::string_view text)
{
    constexpr std::string_view Blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// The lines of a text split at LF, each without its CR.
std::vector<std::string_view> text_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The bound includes text.size() so that text ending in LF yields a last empty line:
    // "a\r\nb\n" splits into "a", "b" and "". The loop below drops trailing empty lines, but blank
    // lines in between stay and count in the parsers' line checks.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Copies N bytes without looking at the length of the source, so callers must have checked the
// decoded size first.
template<std::size_t N>
void copy_bytes(std::array<unsigned char, N>& to, std::string_view from)
{
    std::memcpy(to.data(), from.data(), N);
}

// The signed message is the 64 signature bytes followed directly by the comment, so a 20-byte
// comment gives 84 bytes. This ties the comment to this one signature: changing either makes the
// check fail. libsodium must already be started through check_key.
Result<void> check_global(const MinisignKey& key, const MinisignSignature& signature)
{
    std::vector<unsigned char> covered(signature.signature.begin(), signature.signature.end());
    covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(), key.key.data()) != 0)
        return fail(signature_error("does not cover its trusted comment"));
    return {};
}

// Must run before any other libsodium call, as it is what starts the library. The id comparison
// proves nothing about the data; it lets a signature from another key fail with both ids named
// instead of as a mismatch with the file.
Result<void> check_key(const MinisignKey& key, const MinisignSignature& signature)
{
    if (!sodium_ready())
        return fail(Error::io("the signature library could not be started"));
    if (signature.key_id != key.key_id)
        return fail(signature_error("was made with key " + key_id_text(signature.key_id) + ", not with the update key "
                                    + key_id_text(key.key_id)));
    return {};
}

}

std::string key_id_text(const std::array<unsigned char, 8>& key_id)
{
    // minisign stores the id little-endian and prints it as one number, without
    // leading zeros.
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    // Walks from the last byte to the first, high half before low half. The bytes 2A 01 followed
    // by six zeros give "000000000000012A", which is returned as "12A"; an id of all zeros gives
    // "0".
    for (std::size_t i = key_id.size(); i-- > 0;) {
        text += digits[key_id[i] >> 4];
        text += digits[key_id[i] & 15];
    }
    const std::size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

Result<MinisignKey> parse_minisign_key(std::string_view text)
{
    auto lines = text_lines(trim_blanks(text));
    // Only a comment line with the known prefix is dropped; any other two-line text fails the next
    // check.
    if (lines.size() == 2 && lines[0].starts_with(UntrustedPrefix))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return fail(Error::invalid("the update key is not a minisign public key"));
    auto bytes = text::base64_decode(trim_blanks(lines[0]));
    // The 42 bytes are the 2-byte algorithm mark, the 8-byte key id and the 32-byte key, which
    // gives the offsets 2 and 10 below.
    if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed"))
        return fail(Error::invalid("the update key is not a minisign public key"));
    MinisignKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view given)
{
    std::string_view text = trim_blanks(given);
    std::string decoded;
    // A signature file starts with its untrusted comment, so anything else is taken as Base64 of
    // the whole file. From then on text and the lines point into decoded, which therefore has to
    // live until the function ends.
    if (!text.starts_with(UntrustedPrefix)) {
        auto bytes = text::base64_decode(text);
        if (!bytes)
            return fail(signature_error("is neither a minisign signature nor its Base64"));
        decoded = std::move(*bytes);
        text = trim_blanks(decoded);
    }
    auto lines = text_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(UntrustedPrefix) || !lines[2].starts_with(TrustedPrefix))
        return fail(signature_error("is not a minisign signature file of four lines"));
    for (auto line : lines)
        if (line.size() > LineLimit)
            return fail(signature_error("has a line longer than " + std::to_string(LineLimit) + " bytes"));

    auto body = text::base64_decode(trim_blanks(lines[1]));
    // The 74 bytes are the 2-byte algorithm mark, the 8-byte key id and the 64-byte signature.
    if (!body || body->size() != 74)
        return fail(signature_error("line is not 74 bytes of Base64"));
    MinisignSignature signature;
    // The marks differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if (body->starts_with("Ed"))
        signature.form = SignedForm::Legacy;
    else if (body->starts_with("ED"))
        signature.form = SignedForm::Prehashed;
    else
        return fail(signature_error("uses an unknown algorithm"));
    copy_bytes(signature.key_id, std::string_view(*body).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*body).substr(10, 64));
    // Taken without trimming, because the global signature covers these exact bytes; a space
    // removed at the end would make check_global fail.
    signature.trusted_comment = std::string(lines[2].substr(TrustedPrefix.size()));
    auto global = text::base64_decode(trim_blanks(lines[3]));
    if (!global || global->size() != 64)
        return fail(signature_error("has no global signature of 64 bytes"));
    copy_bytes(signature.global_signature, *global);
    return signature;
}

Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature, std::span<const unsigned char> data)
{
    TRY(check_key(key, signature));
    if (signature.form == SignedForm::Prehashed) {
        // The digest is 64 bytes and unkeyed, as in verify_minisign_file, so both ways of reading
        // give the same value for the same data.
        std::array<unsigned char, 64> digest {};
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        return verify_minisign_digest(key, signature, digest);
    }
    if (crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data()) != 0)
        return fail(signature_error("does not match the downloaded file"));
    return check_global(key, signature);
}

Result<void> verify_minisign_digest(const MinisignKey& key, const MinisignSignature& signature,
                                    const std::array<unsigned char, 64>& blake2b_digest)
{
    TRY(check_key(key, signature));
    // A legacy signature was made over the file's bytes, so a digest alone cannot confirm it.
    if (signature.form != SignedForm::Prehashed)
        return fail(signature_error("is of the legacy form, which signs the whole file"));
    if (crypto_sign_verify_detached(signature.signature.data(), blake2b_digest.data(), blake2b_digest.size(), key.key.data()) != 0)
        return fail(signature_error("does not match the downloaded file"));
    return check_global(key, signature);
}

Result<void> verify_minisign_file(const MinisignKey& key, const MinisignSignature& signature, int fd, std::uint64_t legacy_limit)
{
    // Comes first so that a signature from another key is refused before the file is read, and so
    // that libsodium is running before the hash state is set up.
    TRY(check_key(key, signature));
    std::vector<unsigned char> piece(ReadPiece);
    std::vector<unsigned char> whole;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 64);
    off_t offset = 0;
    while (true) {
        // pread takes its own offset, so the check starts at byte 0 wherever earlier writes left
        // the descriptor's position, and does not move it.
        ssize_t got = ::pread(fd, piece.data(), piece.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(Error::io_from_errno(errno));
        if (got == 0)
            break;
        offset += got;
        if (signature.form == SignedForm::Prehashed) {
            crypto_generichash_update(&state, piece.data(), static_cast<unsigned long long>(got));
        } else {
            // Tested before the piece is stored, so whole does not grow past the limit. With a
            // limit of 100000, the first full piece brings the offset to 65536 and is kept; a
            // second full one brings it to 131072 and is refused.
            if (static_cast<std::uint64_t>(offset) > legacy_limit)
                return fail(signature_error("is of the legacy form, and the file is too large to check that way"));
            whole.insert(whole.end(), piece.begin(), piece.begin() + got);
        }
    }
    if (signature.form == SignedForm::Legacy)
        return verify_minisign(key, signature, whole);
    std::array<unsigned char, 64> digest {};
    // The length must equal the 64 given to crypto_generichash_init, since it is part of what
    // BLAKE2b hashes.
    crypto_generichash_final(&state, digest.data(), digest.size());
    return verify_minisign_digest(key, signature, digest);
}

}

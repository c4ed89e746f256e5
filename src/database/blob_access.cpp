/*
 * Hashes, compresses and restores the texts kept in `history_blobs`, and removes blobs that no row
 * of `history_versions` refers to. Loading fetches the frame with its stored size, checks that
 * size, decompresses and then checks the UTF-8, so callers receive only whole, well-formed text. A
 * slower second scan runs just to word the message when that last check fails.
 */
#include "database/blob_access.h"

#include <openssl/evp.h>
#include <zstd.h>

#include "base/utf8.h"
#include "database/connection.h"
#include "database/database_error.h"
#include "database/statement.h"

namespace kavelu::history {

std::string sha256_hex(std::string_view text)
{
    // The buffer fits any digest OpenSSL offers; SHA-256 sets `length` to 32, which gives 64
    // digits. The high half of each byte comes first, so 0xAF becomes "af".
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(Hex[digest[i] >> 4]);
        out.push_back(Hex[digest[i] & 0xF]);
    }
    return out;
}

Result<std::string> compress_text(std::string_view text)
{
    // `ZSTD_compressBound` is the worst case, so the output cannot run out of room; the string is
    // cut to the real length afterwards.
    std::string out(ZSTD_compressBound(text.size()), '\0');
    std::size_t const written = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    if (ZSTD_isError(written))
        return fail(Error::io(ZSTD_getErrorName(written)));
    out.resize(written);
    return out;
}

// The message a strict UTF-8 reader gives for the first bad sequence: a
// sequence cut short by the end of the bytes is "incomplete", any other names
// how many bytes of it were read before it went wrong.
static std::optional<std::string> utf8_failure(std::string_view bytes)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char const lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t need = 0;
        // These bounds apply only to the first byte after the lead; later ones may be anything
        // from 0x80 to 0xBF. Raised lower bounds after 0xE0 and 0xF0 refuse overlong forms, 0x9F
        // after 0xED refuses surrogates, and 0x8F after 0xF4 refuses code points above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Reached by a continuation byte with no lead, by 0xC0 and 0xC1, which could only
            // begin overlong forms, and by 0xF5 and above.
            return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
        }
        std::size_t good = 0;
        // For a text starting at index 0, E2 82 alone ends early and is "incomplete"; E2 28 fails
        // at its second byte and reports 1 byte; E2 82 41 fails at its third and reports 2.
        while (good < need) {
            std::size_t const at = i + 1 + good;
            if (at >= bytes.size())
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            unsigned char const next = byte(at);
            bool const fits = good == 0 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!fits)
                return "invalid utf-8 sequence of " + std::to_string(good + 1) + " bytes from index " + std::to_string(i);
            ++good;
        }
        i += need + 1;
    }
    return std::nullopt;
}

Result<std::string> decode_blob_text(std::string_view data, std::int64_t size)
{
    // The stored size is checked before it decides an allocation. A size of exactly 2097152
    // passes, 2097153 does not.
    if (size > RecordingLimit)
        return fail(Error::io("stored text size " + std::to_string(size) + " exceeds the limit of " + std::to_string(RecordingLimit) + " bytes"));
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    // The buffer's size is a hard bound: zstd fails when the content does not fit. Shorter content
    // is accepted and the string trimmed to it.
    std::size_t const produced = ZSTD_decompress(text.data(), text.size(), data.data(), data.size());
    if (ZSTD_isError(produced))
        return fail(Error::io(ZSTD_getErrorName(produced)));
    text.resize(produced);
    // The quick check passes well-formed text; only a failure is read again for its message.
    if (!text::is_valid_utf8(text)) {
        if (auto failure = utf8_failure(text))
            return fail(Error::invalid(*failure));
    }
    return text;
}

Result<std::optional<std::string>> load_blob_text(database::Connection& connection, std::string_view hash)
{
    auto statement = TRY(connection.prepare("SELECT data,size FROM history_blobs WHERE hash=?1"));
    TRY(statement.bind_text(1, hash));
    if (!TRY(statement.step()))
        return std::optional<std::string>();
    auto const data = TRY(statement.blob(0));
    auto const size = TRY(statement.integer(1));
    return std::optional<std::string>(TRY(decode_blob_text(data, size)));
}

Result<std::int64_t> delete_blob_if_unused(database::Connection& connection, std::string_view hash)
{
    // The test and the delete are one statement, so no version can start using the hash between
    // them. Both uses of ?1 share one binding.
    auto statement = TRY(connection.prepare("DELETE FROM history_blobs WHERE hash=?1 AND NOT EXISTS (SELECT 1 FROM history_versions WHERE hash=?1)"));
    TRY(statement.bind_text(1, hash));
    TRY(statement.run());
    return statement.changes();
}

Result<std::int64_t> collect_unused_blobs(database::Connection& connection)
{
    auto statement = TRY(connection.prepare("DELETE FROM history_blobs WHERE NOT EXISTS (SELECT 1 FROM history_versions WHERE hash=history_blobs.hash)"));
    TRY(statement.run());
    return statement.changes();
}

Result<Version> read_version_row(const database::Statement& row)
{
    // Columns are read by position, so a query that feeds this must select id, at, first_at,
    // cause, name, chars, added, removed and sealed in that order. Only `name` is read as
    // optional.
    Version version;
    version.id = TRY(row.integer(0));
    version.at = TRY(row.integer(1));
    version.first_at = TRY(row.integer(2));
    version.cause = TRY(row.text(3));
    version.name = TRY(row.optional_text(4));
    version.chars = TRY(row.integer(5));
    version.added = TRY(row.integer(6));
    version.removed = TRY(row.integer(7));
    version.sealed = TRY(row.integer(8)) != 0;
    return version;
}

}

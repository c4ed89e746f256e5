#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/version.h"

namespace kavelu::database {
class Connection;
class Statement;
}

namespace kavelu::history {

/// Texts longer than this are never recorded, so no stored blob may claim more.
inline constexpr std::int64_t RecordingLimit = 2 * 1024 * 1024;

/// The SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view text);

/// The text's bytes as one zstd frame at level 3; a failure is `Io` with the
/// compressor's text.
Result<std::string> compress_text(std::string_view text);

/// Decompresses one stored frame into a buffer of `size` bytes (0 when below 1)
/// and checks that the result is UTF-8, with the failures of `load_blob_text`.
Result<std::string> decode_blob_text(std::string_view data, std::int64_t size);

/// The stored text of a blob, or none when no blob has that hash. The frame is
/// decompressed into a buffer of the stored `size`, which may not exceed the
/// recording limit (`Io`, and nothing of that size is allocated); content longer
/// than `size` or a damaged frame is `Io`, bytes that are not UTF-8 `Invalid`.
/// Runs on the caller's connection under the caller's lock.
Result<std::optional<std::string>> load_blob_text(database::Connection& connection, std::string_view hash);

/// Deletes the blob when no version names it; gives the rows deleted (0 or 1).
Result<std::int64_t> delete_blob_if_unused(database::Connection& connection, std::string_view hash);

/// Deletes every blob that no version names; gives the rows deleted.
Result<std::int64_t> collect_unused_blobs(database::Connection& connection);

/// One row of the version column list as a `Version`.
Result<Version> read_version_row(const database::Statement& row);

}

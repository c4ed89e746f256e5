#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"

namespace kavelu::filesystem {

/// What the engine remembers of a file to tell whether it is still the file it read
/// or wrote: the last write time, the length and the file's identity (device, inode
/// and birth time joined by ":"). Equal stamps mean the same unchanged file.
struct FileStamp {
    /// Nanoseconds since 1970-01-01 UTC; 0 for earlier times.
    unsigned __int128 modified = 0;
    std::uint64_t size = 0;
    std::string identity;

    bool operator==(const FileStamp&) const = default;
};

/// The stamp of the item at a path, links followed, folders too; `Io` when it cannot
/// be read.
Result<FileStamp> file_stamp(const std::string& path);

/// `size`, `modified` and `identity` joined by ":", as conflict log lines show it;
/// "none" for no stamp.
std::string stamp_text(const std::optional<FileStamp>& stamp);

/// The first two ":"-separated fields of a text as 64-bit numbers (decimal digits with
/// an optional leading "+"); none for any other text. Of an identity it gives the
/// device and the inode, which name a file regardless of its birth time.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_number_pair(std::string_view text);

/// A 128-bit number in decimal.
std::string u128_text(unsigned __int128 value);

}

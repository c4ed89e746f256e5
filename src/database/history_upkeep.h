#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace kavelu::database {

class Database;

/// Ages that shape the daily thinning, in seconds.
inline constexpr std::int64_t StaleAge = 2'592'000;
inline constexpr std::int64_t ThinningThreshold = 86'399;
inline constexpr std::int64_t DayThreshold = 2'591'999;
inline constexpr std::int64_t HourBucket = 3'600;
inline constexpr std::int64_t DayBucket = 86'400;

/// One version as the thinning walk holds it.
struct PruneRow {
    std::int64_t id = 0;
    std::string path;
    std::int64_t at = 0;
    bool named = false;
};

/// A thinning bucket: an hour or a day of the epoch (UTC). An hour and a day are
/// never the same bucket, whatever their numbers.
struct ThinningBucket {
    bool day = false;
    std::int64_t number = 0;

    bool operator==(const ThinningBucket&) const = default;
};

/// The bucket of a version older than a day at `now`, or none for a younger one.
std::optional<ThinningBucket> thinning_bucket(std::int64_t at, std::int64_t now);

/// True when `next` belongs to the same path, is itself older than a day and
/// falls in `bucket`.
bool same_thinning_bucket(const PruneRow& row, std::int64_t now, ThinningBucket bucket, const PruneRow& next);

/// Whether a file is gone for the history: asking for its metadata fails with
/// ENOENT or ENOTDIR while its parent folder exists and is a folder. Any other
/// failure (access denied, a link loop, a folder on a drive not mounted) is not
/// proof that the file went, and keeps its history.
bool history_file_gone(const std::string& path);

/// The daily upkeep: forgets the unnamed versions of files that are gone and
/// were not recorded for 30 days (named versions stay), thins versions older than a day to the newest of each
/// hour (and after 30 days of each day), keeps every named version, and removes
/// unused blobs. One transaction; gives the version rows deleted.
Result<std::int64_t> maintain_history(Database& database, std::int64_t now);

}

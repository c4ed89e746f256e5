/*
 * Trims old history in one pass. maintain_history first finds paths with no recent version and
 * checks on disk which files are gone, then in one transaction forgets their unnamed versions,
 * thins the rest by time bucket and removes unused blobs. Thinning relies on rows sorted by path
 * and time, so comparing each row with the next is enough to find the last one of a bucket.
 */
#include "database/history_upkeep.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "database/blob_access.h"
#include "database/database.h"
#include "database/history_store.h"
#include "database/rows.h"
#include "database/transaction.h"

namespace kavelu::database {

// Both limits are one second short, so an age of exactly 86,400 already gets an hour bucket and
// exactly 2,592,000 a day bucket.
std::optional<ThinningBucket> thinning_bucket(std::int64_t at, std::int64_t now)
{
    std::int64_t const age = now - at;
    if (age <= ThinningThreshold)
        return std::nullopt;
    // Division in C++ rounds toward zero, which would put times just before and after the epoch in
    // one bucket; this rounds down, so -1 falls in hour -1 and 1 in hour 0.
    auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    if (age > DayThreshold)
        return ThinningBucket { true, floor_div(at, DayBucket) };
    return ThinningBucket { false, floor_div(at, HourBucket) };
}

// A next version too young for a bucket never matches, so the last old version before it is kept.
bool same_thinning_bucket(const PruneRow& row, std::int64_t now, ThinningBucket bucket, const PruneRow& next)
{
    if (next.path != row.path)
        return false;
    auto const next_bucket = thinning_bucket(next.at, now);
    return next_bucket && *next_bucket == bucket;
}

bool history_file_gone(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return false;
    if (errno != ENOENT && errno != ENOTDIR)
        return false;
    // A bare file name has an empty parent and is reported as not gone, since no folder can
    // confirm it.
    auto const parent = std::filesystem::path(path).parent_path();
    struct stat folder;
    return !parent.empty() && ::stat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

namespace {

// Uses the latest time of each path, so one version from the last 30 days keeps the whole path off
// the list.
Result<std::vector<std::string>> stale_paths(Database& database, std::int64_t now)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT path FROM history_versions GROUP BY path HAVING max(at) < ?1"));
    TRY(statement.bind_integer(1, now - StaleAge));
    return collect_text_column(statement);
}

// Named rows are included because they can be the newest of a bucket and so replace the unnamed
// ones before them.
Result<std::vector<PruneRow>> collect_history_prune_rows(Connection& connection)
{
    auto statement = TRY(connection.prepare("SELECT id,path,at,name IS NOT NULL FROM history_versions ORDER BY path,at,id"));
    std::vector<PruneRow> rows;
    while (TRY(statement.step())) {
        PruneRow row;
        row.id = TRY(statement.integer(0));
        row.path = TRY(statement.text(1));
        row.at = TRY(statement.integer(2));
        row.named = TRY(statement.integer(3)) != 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<std::int64_t> forget_paths(Connection& connection, const std::vector<std::string>& paths)
{
    std::int64_t deleted = 0;
    for (auto const& path : paths) {
        auto statement = TRY(connection.prepare("DELETE FROM history_versions WHERE path=?1 AND name IS NULL"));
        TRY(statement.bind_text(1, path));
        TRY(statement.run());
        deleted += statement.changes();
    }
    return deleted;
}

// Deletes an unnamed row when the next one shares its bucket, leaving the last. With old times
// 7200, 7300 and 10800 in hours 2, 2 and 3, only 7200 goes. The last row of all has no successor
// and stays.
Result<std::int64_t> thin_versions(Connection& connection, std::int64_t now)
{
    auto const rows = TRY(collect_history_prune_rows(connection));
    std::int64_t deleted = 0;
    // Written as i + 1 < size so that an empty list does not wrap the unsigned size below zero.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        auto const& row = rows[i];
        auto const bucket = thinning_bucket(row.at, now);
        if (!bucket || row.named)
            continue;
        if (same_thinning_bucket(row, now, *bucket, rows[i + 1]))
            deleted += TRY(delete_version_row(connection, row.id));
    }
    return deleted;
}

}

Result<std::int64_t> maintain_history(Database& database, std::int64_t now)
{
    // stale_paths gives up the lock on return, so the disk checks below do not block other users
    // of the database.
    auto candidates = TRY(stale_paths(database, now));
    std::vector<std::string> gone;
    for (auto& path : candidates) {
        if (history_file_gone(path))
            gone.push_back(std::move(path));
    }

    auto locked = database.lock();
    auto& connection = locked.connection();
    auto transaction = TRY(Transaction::begin(connection));
    std::int64_t deleted = TRY(forget_paths(connection, gone));
    // Reads its rows after the forgetting, so a version deleted there is not counted twice.
    deleted += TRY(thin_versions(connection, now));
    TRY(history::collect_unused_blobs(connection));
    TRY(transaction.commit());
    return deleted;
}

}

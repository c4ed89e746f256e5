#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/span_json.h"
#include "database/version.h"

namespace kavelu::database {

class Database;
class Connection;

/// What `record_version` did.
struct RecordOutcome {
    enum class Kind { Unchanged, Updated, Inserted };
    Kind kind = Kind::Unchanged;
    /// The version changed in place or inserted; 0 when unchanged.
    std::int64_t id = 0;

    bool operator==(const RecordOutcome&) const = default;
};

struct HistoryStats {
    std::int64_t files = 0;
    std::int64_t versions = 0;
    /// The stored (compressed) size of all blobs.
    std::int64_t bytes = 0;

    bool operator==(const HistoryStats&) const = default;
};

/// The bound of the character comparison that counts a version's change.
inline constexpr std::chrono::milliseconds RecordDiffBudget { 200 };

/// Records a file's whole text: nothing when it equals the newest version (a
/// cause other than "edit" then seals that version), else extends the newest
/// unsealed "edit" version in place when `now` lies within both windows of it,
/// else inserts a new version (sealing the previous newest). One transaction.
/// A text longer than the recording limit is refused with `Io`, nothing written.
Result<RecordOutcome> record_version(Database& database, std::string_view path, std::string_view text, std::int64_t now, std::string_view cause,
    const std::optional<std::vector<Span>>& spans, std::int64_t idle_window, std::int64_t span_window);

Result<std::vector<history::Version>> list_versions(Database& database, std::string_view path);
Result<std::optional<history::Version>> latest_version(Database& database, std::string_view path);
Result<std::optional<history::Version>> load_version(Database& database, std::int64_t id);
Result<std::optional<std::string>> version_path(Database& database, std::int64_t id);
/// The version's whole text; none when there is no such version or no blob.
Result<std::optional<std::string>> version_text(Database& database, std::int64_t id);
/// The spans kept with the version; none when there is no version or none were kept.
Result<std::optional<std::vector<Span>>> version_authorship(Database& database, std::int64_t id);
/// True when exactly one row changed.
Result<bool> set_version_name(Database& database, std::int64_t id, const std::optional<std::string>& name);
Result<void> seal_versions(Database& database, std::string_view path);
/// The paths whose newest version has this hash, each once.
Result<std::vector<std::string>> paths_with_latest_hash(Database& database, std::string_view hash);
Result<void> rename_history_path(Database& database, std::string_view old_path, std::string_view new_path);
/// Moves the histories of `from` and of every path under it, in one transaction.
Result<void> move_history_paths(Database& database, std::string_view from, std::string_view to);
/// Forgets a path's versions, named ones included, and the blobs left unused.
Result<void> delete_history_of_path(Database& database, std::string_view path);
Result<void> history_clear(Database& database);
Result<HistoryStats> history_stats(Database& database);

/// Deletes one version inside the caller's transaction; gives the rows deleted.
Result<std::int64_t> delete_version_row(Connection& connection, std::int64_t id);

}

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/change_json.h"
#include "database/recovery_record.h"

namespace kavelu::database {

class Database;

/// Keeps the first record stored under an id.
Result<void> store_recovery(Database& database, const Recovery& recovery);
/// No row with that id: nothing changes.
Result<void> store_recovery_authorship(Database& database, std::string_view id, std::uint64_t revision, const std::vector<Span>& spans);
Result<std::optional<RecoveryAuthorship>> load_recovery_authorship(Database& database, std::string_view id);
/// Deletes the row (its edits go with it), then the base text in the recovery
/// folder; a base text already gone is no error.
Result<void> delete_recovery(Database& database, std::string_view id);
/// Every recovery, `edited` taken from its latest journaled edit. A row that
/// cannot be read is skipped with one line on standard error.
Result<std::vector<Recovery>> list_recoveries(Database& database);
/// True when a row was inserted, false when that revision was journaled already.
Result<bool> append_edit(Database& database, std::string_view id, std::int64_t revision, const std::vector<Change>& changes);
/// The journaled change lists in revision order.
Result<std::vector<std::vector<Change>>> load_edits(Database& database, std::string_view id);
/// One journaled edit: the revision it produced and its change list.
struct JournaledEdit {
    std::int64_t revision = 0;
    std::vector<Change> changes;
};
/// The journal as far as it can be read: its edits in revision order up to the first
/// row that cannot be read or that does not follow the one before it (a revision
/// skipped); `cut` tells whether rows were left out after them.
struct ReadableJournal {
    std::vector<JournaledEdit> edits;
    bool cut = false;
};
Result<ReadableJournal> load_readable_journal(Database& database, std::string_view id);
/// Deletes the journaled edits after `revision`.
Result<void> drop_edits_after(Database& database, std::string_view id, std::int64_t revision);
Result<std::optional<std::int64_t>> last_edit_revision(Database& database, std::string_view id);
Result<void> clear_edits(Database& database, std::string_view id);

}

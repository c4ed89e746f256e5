#pragma once

#include <filesystem>

#include "base/result.h"
#include "database/database.h"

namespace kavelu::startup {

/// Moves a damaged database file aside, never deleting anything: the main file and
/// its "-wal" and "-shm" companions take the name of the main file followed by
/// ".damaged-" and the UTC time (a number added when that name is taken), so that a
/// new database starts in their place and the old log is never replayed onto it.
/// Answers where the main file went.
Result<std::filesystem::path> set_aside_damaged_database(const std::filesystem::path& data_folder);

/// Offers the base texts left in the recovery folder as recoveries of a new
/// database: every file named by a document id that no recovery row names becomes a
/// draft without a file, its text as its journal began.
void offer_recovery_folder_drafts(database::Database& database);

}

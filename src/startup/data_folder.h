#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace kavelu::startup {

/// The application identifier: it names the data folder and the single-instance bus name.
inline constexpr std::string_view ApplicationId = "ai.kavelu.markdown";
/// The identifier the program had under its earlier name; its data folder is taken over.
inline constexpr std::string_view EarlierApplicationId = "app.tavro.markdown";
inline constexpr std::string_view DatabaseFileName = "kavelu.sqlite3";
inline constexpr std::string_view EarlierDatabaseFileName = "tavro.sqlite3";

/// `$XDG_DATA_HOME/<application id>`, or `~/.local/share/<application id>` when the
/// variable is unset or not absolute. Fails when neither it nor HOME gives a folder.
Result<std::filesystem::path> resolve_data_folder();

/// Moves the earlier program's data into place, best effort (every failure is
/// ignored): its folder when the data folder does not exist yet, then its database
/// when the folder holds no database of the new name. The database and its write-ahead
/// log move together or not at all, so that no log is ever replayed onto the wrong
/// file; the shared-memory index is never moved (SQLite rebuilds it).
void migrate_data_folder(const std::filesystem::path& data_folder);

}

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/settings.h"
#include "records/window_snapshot.h"

namespace kavelu::database {

class Database;

/// The stored settings record's JSON text, read afresh at every call. None when
/// settings were never stored, and also when the stored text is not a JSON
/// object: the caller then works with the defaults, and the row is left as it is
/// (with one line on standard error) until the writer stores settings again.
Result<std::optional<std::string>> load_settings_text(Database& database);

/// Replaces the stored record whole with this JSON object text (the record's
/// writer's form; its checks ran before). Text that is not a JSON object is
/// refused with `Invalid` and nothing is written.
Result<void> store_settings_text(Database& database, std::string_view json);

/// The settings record: the defaults when settings were never stored; else the
/// stored text read over the defaults (keys added since keep their defaults),
/// with the load corrections applied (old theme ids, values never chosen). A
/// stored text that cannot be read gives the defaults too, with one line on
/// standard error; the row stays as it is until the writer stores settings.
Result<config::Settings> load_settings(Database& database);

/// Checks the record whole (a failure is the `Localized` "backend.invalid" error
/// and nothing is written), then replaces the stored record with it.
Result<void> store_settings(Database& database, const config::Settings& settings);

/// Whether settings were ever stored (the first-run test).
Result<bool> settings_row_count(Database& database);

/// One window's saved snapshot: the window's label and its JSON text.
struct WindowSessionRow {
    std::string id;
    std::string value;

    bool operator==(const WindowSessionRow&) const = default;
};

/// Checks the snapshot (its own `Localized` error is returned unchanged), then
/// stores it under its window's label.
Result<void> save_window_session(Database& database, const records::WindowSnapshot& snapshot);

/// Every stored snapshot in the byte order of the window labels. A row that does
/// not read is skipped with one line on standard error; the others are given.
/// The snapshots are not checked here.
Result<std::vector<records::WindowSnapshot>> load_window_sessions(Database& database);

/// Stores the snapshot text under the window's label, replacing an earlier one.
Result<void> save_window_session_text(Database& database, std::string_view id, std::string_view json);
/// Every stored snapshot in the byte order of the labels. A row whose text is
/// not a JSON object is skipped with one line on standard error; the others are
/// given.
Result<std::vector<WindowSessionRow>> load_window_session_texts(Database& database);
Result<void> delete_window_session(Database& database, std::string_view id);

}

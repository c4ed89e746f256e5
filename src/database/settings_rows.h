#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/result.h"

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

/// Whether settings were ever stored (the first-run test).
Result<bool> settings_row_count(Database& database);

/// One window's saved snapshot: the window's label and its JSON text.
struct WindowSessionRow {
    std::string id;
    std::string value;

    bool operator==(const WindowSessionRow&) const = default;
};

/// Stores the snapshot text under the window's label, replacing an earlier one.
Result<void> save_window_session_text(Database& database, std::string_view id, std::string_view json);
/// Every stored snapshot in the byte order of the labels. A row whose text is
/// not a JSON object is skipped with one line on standard error; the others are
/// given.
Result<std::vector<WindowSessionRow>> load_window_session_texts(Database& database);
Result<void> delete_window_session(Database& database, std::string_view id);

}

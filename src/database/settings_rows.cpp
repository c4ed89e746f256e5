/*
 * Loads and stores the program settings, kept in a single row, and the window sessions, kept one
 * row per id. Both come in two forms, raw JSON text and typed values. Writers check their input
 * before taking the database lock, so refused input leaves the table unchanged. Readers are
 * lenient about content: an unreadable value is reported on standard error and replaced by nothing
 * or by defaults, while a failing query is returned to the caller.
 */
#include "database/settings_rows.h"

#include "base/json_reader.h"
#include "config/settings_checks.h"
#include "database/database.h"
#include "database/rows.h"

namespace kavelu::database {

Result<std::optional<std::string>> load_settings_text(Database& database)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT value FROM settings WHERE id=1"));
    // An empty optional stands for "nothing stored" and, further down, for "stored but not a JSON
    // object"; the report is what tells them apart.
    if (!TRY(statement.step()))
        return std::optional<std::string>();
    auto text = TRY(statement.text(0));
    if (auto checked = check_json_object(text); !checked) {
        report_skipped_row("settings", "", checked.error());
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(text));
}

Result<void> store_settings_text(Database& database, std::string_view json)
{
    TRY(check_json_object(json));
    auto locked = database.lock();
    // The fixed id 1, which the table's CHECK also demands, makes every store overwrite the same
    // row.
    auto statement = TRY(locked->prepare("INSERT INTO settings VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET value=excluded.value"));
    TRY(statement.bind_text(1, json));
    return statement.run();
}

Result<config::Settings> load_settings(Database& database)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT value FROM settings WHERE id=1"));
    if (!TRY(statement.step()))
        return config::default_settings();
    auto const text = TRY(statement.text(0));
    auto settings = config::read_stored_settings(text);
    // The unreadable row is left in the table until the next store replaces it.
    if (!settings) {
        report_skipped_row("settings", "", json_error_to_invalid(settings.error()));
        return config::default_settings();
    }
    // The corrections apply to the returned value and are not written back, so they are made again
    // at each load.
    config::apply_load_corrections(*settings);
    return std::move(*settings);
}

Result<void> store_settings(Database& database, const config::Settings& settings)
{
    TRY(config::validate_settings(settings));
    auto locked = database.lock();
    auto const text = config::write_settings(settings);
    auto statement = TRY(locked->prepare("INSERT INTO settings VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET value=excluded.value"));
    TRY(statement.bind_text(1, text));
    return statement.run();
}

// Despite the name, the result is whether a settings row exists; whether its text can be read is
// not checked.
Result<bool> settings_row_count(Database& database)
{
    auto locked = database.lock();
    return TRY(locked->query_integer("SELECT count(*) FROM settings")) > 0;
}

Result<void> save_window_session_text(Database& database, std::string_view id, std::string_view json)
{
    TRY(check_json_object(json));
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("INSERT INTO window_sessions VALUES(?1,?2) ON CONFLICT(id) DO UPDATE SET value=excluded.value"));
    TRY(statement.bind_text(1, id));
    TRY(statement.bind_text(2, json));
    return statement.run();
}

Result<std::vector<WindowSessionRow>> load_window_session_texts(Database& database)
{
    std::vector<WindowSessionRow> rows;
    {
        auto locked = database.lock();
        auto statement = TRY(locked->prepare("SELECT id,value FROM window_sessions ORDER BY id"));
        while (TRY(statement.step())) {
            // Taken without TRY, so a bad column costs this one row and not the whole list.
            auto id = statement.text(0);
            auto value = statement.text(1);
            if (!id || !value) {
                // The id's error goes first: with an unreadable id the report has no id and gives
                // that error, otherwise it names the row and gives the value's error.
                report_skipped_row("window session", id ? *id : std::string(), id ? value.error() : id.error());
                continue;
            }
            rows.push_back({ std::move(*id), std::move(*value) });
        }
    }
    // The JSON is checked after the block has released the lock, so other users of the database do
    // not wait for the parsing.
    std::vector<WindowSessionRow> readable;
    for (auto& row : rows) {
        if (auto checked = check_json_object(row.value); !checked) {
            report_skipped_row("window session", row.id, checked.error());
            continue;
        }
        readable.push_back(std::move(row));
    }
    return readable;
}

Result<void> save_window_session(Database& database, const records::WindowSnapshot& snapshot)
{
    TRY(records::validate_window_snapshot(snapshot));
    auto locked = database.lock();
    auto const text = TRY(records::write_window_snapshot(snapshot));
    // Saving under an id already stored replaces its session, so a window keeps one row however
    // often it is saved.
    auto statement = TRY(locked->prepare("INSERT INTO window_sessions VALUES(?1,?2) ON CONFLICT(id) DO UPDATE SET value=excluded.value"));
    TRY(statement.bind_text(1, snapshot.id));
    TRY(statement.bind_text(2, text));
    return statement.run();
}

Result<std::vector<records::WindowSnapshot>> load_window_sessions(Database& database)
{
    // The rows are copied out first so that parsing happens without the lock, as in
    // load_window_session_texts.
    std::vector<std::pair<std::string, std::string>> rows;
    {
        auto locked = database.lock();
        auto statement = TRY(locked->prepare("SELECT id,value FROM window_sessions ORDER BY id"));
        while (TRY(statement.step())) {
            auto id = statement.text(0);
            auto value = statement.text(1);
            if (!id || !value) {
                report_skipped_row("window session", id ? *id : std::string(), id ? value.error() : id.error());
                continue;
            }
            rows.emplace_back(std::move(*id), std::move(*value));
        }
    }
    std::vector<records::WindowSnapshot> snapshots;
    for (auto const& [id, value] : rows) {
        auto snapshot = records::parse_window_snapshot(value);
        if (!snapshot) {
            // The id column serves just this report; the snapshot returned is built from the value
            // alone.
            report_skipped_row("window session", id, snapshot.error());
            continue;
        }
        snapshots.push_back(std::move(*snapshot));
    }
    return snapshots;
}

Result<void> delete_window_session(Database& database, std::string_view id)
{
    auto locked = database.lock();
    // An id that is not stored deletes nothing and is no error.
    auto statement = TRY(locked->prepare("DELETE FROM window_sessions WHERE id=?1"));
    TRY(statement.bind_text(1, id));
    return statement.run();
}

}

/*
 * Reads and writes the AI settings, the model catalogue and the index of workspace files.
 * Functions given a `Database` hold its lock while their SQL runs; statements are declared after
 * the lock, so they are released before it. Settings and catalogue are single rows with id 1,
 * created by the first store and updated by later ones. Index writes advance a counter that
 * `read_workspace_file_list` returns with the paths.
 */
#include "database/workspace_rows.h"

#include <algorithm>

#include "base/json_reader.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/stored_path.h"
#include "database/transaction.h"

namespace kavelu::database {

Result<std::optional<std::string>> load_ai_settings_text(Database& database)
{
    // The text is copied out in an inner scope, so the lock is free again before the JSON is
    // checked.
    std::optional<std::string> text;
    {
        auto locked = database.lock();
        auto statement = TRY(locked->prepare("SELECT value FROM ai_settings WHERE id=1"));
        if (!TRY(statement.step()))
            return text;
        text = TRY(statement.text(0));
    }
    TRY(check_json_object(*text));
    return text;
}

Result<void> store_ai_settings_text(Database& database, std::string_view json)
{
    TRY(check_json_object(json));
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("INSERT INTO ai_settings VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET value=excluded.value"));
    TRY(statement.bind_text(1, json));
    return statement.run();
}

Result<CatalogRow> load_ai_catalog_row(Database& database)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT value, checked FROM ai_catalog WHERE id=1"));
    CatalogRow row;
    if (!TRY(statement.step()))
        return row;
    // Stamping the check time can create the row before a catalogue is stored, so `value` may be
    // NULL. A NULL in `checked` is a failure.
    row.value = TRY(statement.optional_text(0));
    row.checked = TRY(statement.integer(1));
    return row;
}

Result<void> store_ai_catalog(Database& database, std::string_view json)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("INSERT INTO ai_catalog(id, value) VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET value=excluded.value"));
    TRY(statement.bind_text(1, json));
    return statement.run();
}

Result<void> store_ai_catalog_checked(Database& database, std::int64_t checked)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("INSERT INTO ai_catalog(id, checked) VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET checked=excluded.checked"));
    TRY(statement.bind_integer(1, checked));
    return statement.run();
}

Result<void> clear_workspace_files(Database& database, std::string_view workspace)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("DELETE FROM files WHERE workspace=?1"));
    TRY(statement.bind_text(1, workspace));
    // The result is held back so that the counter advances even when the delete fails; a reader
    // then at worst reloads an unchanged list.
    auto done = statement.run();
    database.count_files_write();
    return done;
}

Result<void> store_workspace_files(Database& database, std::string_view workspace, const std::vector<IndexedFile>& files)
{
    auto locked = database.lock();
    auto& connection = locked.connection();
    // Declared after the lock, so a rollback on an early return still runs under it. Such a return
    // skips the counter, as no row has changed.
    auto transaction = TRY(Transaction::begin(connection));
    for (auto const& file : files) {
        // Each round's statement is released at the end of the loop body, so none is still in use
        // at the commit.
        auto statement = TRY(connection.prepare("INSERT INTO files VALUES(?1,?2,?3) ON CONFLICT(workspace,path) DO UPDATE SET bytes=excluded.bytes"));
        TRY(statement.bind_text(1, workspace));
        TRY(statement.bind_text(2, file.path));
        TRY(statement.bind_integer(3, file.bytes));
        TRY(statement.run());
    }
    auto done = transaction.commit();
    database.count_files_write();
    return done;
}

Result<void> remove_workspace_file(Database& database, std::string_view workspace, std::string_view path)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("DELETE FROM files WHERE workspace=?1 AND path=?2"));
    TRY(statement.bind_text(1, workspace));
    TRY(statement.bind_text(2, path));
    auto done = statement.run();
    database.count_files_write();
    return done;
}

Result<std::vector<std::string>> list_workspace_file_paths(Database& database, std::string_view workspace)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT path FROM files WHERE workspace=?1 ORDER BY length(path), path"));
    TRY(statement.bind_text(1, workspace));
    return collect_text_column(statement);
}

Result<WorkspaceFileList> read_workspace_file_list(Database& database, std::string_view workspace)
{
    WorkspaceFileList list;
    {
        auto locked = database.lock();
        // Read under the same lock as the paths, so that the number belongs to exactly this list.
        list.revision = database.files_revision();
        // In the order of the key, which needs no sorting of the rows; the order of
        // lengths is put over it here, as "ORDER BY length(path), path" would.
        auto statement = TRY(locked->prepare("SELECT path FROM files WHERE workspace=?1 ORDER BY path"));
        TRY(statement.bind_text(1, workspace));
        list.paths = TRY(collect_text_column(statement));
    }
    // SQLite's length of a text: its characters, each a byte that does not continue one.
    auto characters = [](const std::string& text) {
        // The top two bits of a continuation byte are 10: "é" is C3 A9, and A9 masked with C0
        // gives 80, so only C3 is counted.
        return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    std::vector<std::pair<std::size_t, std::size_t>> order;
    order.reserve(list.paths.size());
    // Pairs each length with its position in the query's order, so equal lengths keep their byte
    // order. For "a.md", "b", "c" the pairs (4,0), (1,1), (1,2) sort to "b", "c", "a.md".
    for (std::size_t i = 0; i < list.paths.size(); ++i)
        order.emplace_back(static_cast<std::size_t>(characters(list.paths[i])), i);
    std::sort(order.begin(), order.end());
    std::vector<std::string> sorted;
    sorted.reserve(list.paths.size());
    // Each index occurs once, so no string is moved from twice.
    for (auto [length, index] : order)
        sorted.push_back(std::move(list.paths[index]));
    list.paths = std::move(sorted);
    return list;
}

// The caller prepares and binds the statement and must select the theme first and the folder
// second. No lock is taken here, and a failure drops the pairs gathered so far.
Result<std::vector<std::pair<std::string, std::string>>> collect_site_folder_rows(Statement& rows)
{
    std::vector<std::pair<std::string, std::string>> folders;
    while (TRY(rows.step())) {
        auto theme = TRY(rows.text(0));
        auto folder = TRY(rows.text(1));
        folders.emplace_back(std::move(theme), std::move(folder));
    }
    return folders;
}

}

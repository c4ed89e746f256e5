/*
 * Keeps one row per path in the `authorship` table: a content digest and the spans as JSON text.
 * Each operation takes the database lock itself, so none may be called while the caller holds it.
 * Paths pass through `path_text` before they are bound or compared, which keeps saving, loading
 * and renaming on the same form.
 */
#include "database/authorship_store.h"

#include "database/database.h"
#include "database/rows.h"
#include "database/stored_path.h"

namespace kavelu::database {

Result<std::optional<StoredAuthorship>> load_authorship(Database& database, std::string_view path)
{
    // The strings outlive the block so that the statement and the lock are gone before the JSON is
    // parsed.
    std::string digest, ranges;
    {
        auto locked = database.lock();
        auto statement = TRY(locked->prepare("SELECT digest,ranges FROM authorship WHERE path=?1"));
        TRY(statement.bind_text(1, path_text(path)));
        if (!TRY(statement.step()))
            return std::optional<StoredAuthorship>();
        digest = TRY(statement.text(0));
        ranges = TRY(statement.text(1));
    }
    auto spans = TRY(spans_from_json(ranges));
    return std::optional<StoredAuthorship>(StoredAuthorship { std::move(digest), std::move(spans) });
}

Result<void> store_authorship(Database& database, std::string_view path, std::string_view digest, const std::vector<Span>& spans)
{
    // This must come before the lock is taken: `delete_authorship` locks the same non-reentrant
    // mutex and would otherwise deadlock.
    if (spans.empty())
        return delete_authorship(database, path);
    auto locked = database.lock();
    auto const ranges = spans_to_json(spans);
    // The insert names no columns, so it relies on the table's order being path, digest, ranges.
    auto statement = TRY(locked->prepare("INSERT INTO authorship VALUES(?1,?2,?3) ON CONFLICT(path) DO UPDATE SET digest=excluded.digest,ranges=excluded.ranges"));
    TRY(statement.bind_text(1, path_text(path)));
    TRY(statement.bind_text(2, digest));
    TRY(statement.bind_text(3, ranges));
    return statement.run();
}

Result<void> delete_authorship(Database& database, std::string_view path)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("DELETE FROM authorship WHERE path=?1"));
    TRY(statement.bind_text(1, path_text(path)));
    return statement.run();
}

Result<void> rename_authorship_paths(Database& database, std::string_view from, std::string_view to)
{
    auto locked = database.lock();
    // The paths are gathered and the SELECT is finished before any update, so no row is moved
    // under an open read. The lock spans both steps, which keeps other users of this `Database`
    // from changing the rows in between.
    std::vector<std::string> stored;
    {
        auto statement = TRY(locked->prepare("SELECT path FROM authorship"));
        stored = TRY(collect_text_column(statement));
    }
    for (auto const& [old_path, new_path] : collect_history_paths(stored, path_text(from), path_text(to))) {
        auto statement = TRY(locked->prepare("UPDATE OR REPLACE authorship SET path=?2 WHERE path=?1"));
        TRY(statement.bind_text(1, old_path));
        TRY(statement.bind_text(2, new_path));
        TRY(statement.run());
    }
    return {};
}

}

#include "database/schema.h"

#include "database/connection.h"

namespace kavelu::database {

// Statement by statement, in this order; a file of any earlier shape comes out
// with every table and index.
static constexpr char const* SchemaBatch[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=FULL",
    "PRAGMA foreign_keys=ON",
    "CREATE TABLE IF NOT EXISTS settings (id INTEGER PRIMARY KEY CHECK(id=1), value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS recent (path TEXT PRIMARY KEY, kind TEXT NOT NULL, opened INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS recovery (id TEXT PRIMARY KEY, metadata TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS edits (id TEXT NOT NULL REFERENCES recovery(id) ON DELETE CASCADE, revision INTEGER NOT NULL, changes TEXT NOT NULL, PRIMARY KEY(id,revision))",
    "CREATE TABLE IF NOT EXISTS files (workspace TEXT NOT NULL, path TEXT NOT NULL, bytes INTEGER NOT NULL, PRIMARY KEY(workspace,path))",
    "CREATE TABLE IF NOT EXISTS window_sessions (id TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS ai_settings (id INTEGER PRIMARY KEY CHECK(id=1), value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS ai_catalog (id INTEGER PRIMARY KEY CHECK(id=1), value TEXT, checked INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS authorship (path TEXT PRIMARY KEY, digest TEXT NOT NULL, ranges TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS history_blobs (hash TEXT PRIMARY KEY, data BLOB NOT NULL, size INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS history_versions (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, at INTEGER NOT NULL, first_at INTEGER NOT NULL, cause TEXT NOT NULL, name TEXT, hash TEXT NOT NULL REFERENCES history_blobs(hash), chars INTEGER NOT NULL, added INTEGER NOT NULL, removed INTEGER NOT NULL, authorship TEXT, sealed INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS history_versions_path_at ON history_versions(path, at)",
    "CREATE INDEX IF NOT EXISTS history_versions_path_id ON history_versions(path, id)",
    "CREATE INDEX IF NOT EXISTS history_versions_hash ON history_versions(hash)",
    "CREATE TABLE IF NOT EXISTS publish_recent (path TEXT PRIMARY KEY, preset TEXT NOT NULL, theme TEXT, image_strategy TEXT NOT NULL, at INTEGER NOT NULL)",
    "PRAGMA user_version=3",
};

// `probe` counts the columns of the wanted name, 0 or 1; `alter` adds that column.
struct Migration {
    char const* probe;
    char const* alter;
};

// New files take these steps too, since the batch creates the tables without these columns. The
// columns allow NULL, so rows older than a column hold NULL there and readers must expect it.
static constexpr Migration Migrations[] = {
    { "SELECT count(*) FROM pragma_table_info('edits') WHERE name='at'", "ALTER TABLE edits ADD COLUMN at INTEGER;" },
    { "SELECT count(*) FROM pragma_table_info('recovery') WHERE name='authorship'", "ALTER TABLE recovery ADD COLUMN authorship TEXT;" },
    { "SELECT count(*) FROM pragma_table_info('publish_recent') WHERE name='folder'", "ALTER TABLE publish_recent ADD COLUMN folder TEXT;" },
};

Result<void> apply_schema(Connection& connection)
{
    // SQLite ignores a foreign_keys change inside a transaction, so the batch must not be wrapped
    // in one. That setting also belongs to the connection, not the file, which is why it is
    // repeated at every open.
    for (auto const* statement : SchemaBatch)
        TRY(connection.execute(statement));
    return {};
}

Result<void> migrate(Connection& connection)
{
    for (auto const& migration : Migrations) {
        // ALTER TABLE fails on a column that already exists, so the probe is what lets a second
        // run pass: it finds 1 and skips the step.
        if (TRY(connection.query_integer(migration.probe)) == 0)
            TRY(connection.execute(migration.alter));
    }
    return {};
}

}

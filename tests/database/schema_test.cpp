/*
 * Checks how a data folder is opened: folders and tables created on first use, connection
 * settings, upgrades of files with fewer columns, and the errors when opening fails. The resulting
 * file is mostly inspected through the sqlite3 program, which sees what was really stored and not
 * what the open connection believes. Upgrade tests first build a file from raw SQL and then open
 * it through the normal entry point. The last test covers the path rule that decides whether a
 * stored path follows a moved folder.
 */
#include <sqlite3.h>

#include <fstream>

#include "database/schema.h"
#include "database/stored_path.h"
#include "database/support/fixture.h"

namespace kavelu::testing {
namespace {

using SchemaTest = DatabaseTest;

// The schema exactly as the sqlite3 program shows a file the engine created.
constexpr char const* ExpectedSchema = R"(CREATE TABLE settings (id INTEGER PRIMARY KEY CHECK(id=1), value TEXT NOT NULL);
CREATE TABLE recent (path TEXT PRIMARY KEY, kind TEXT NOT NULL, opened INTEGER NOT NULL);
CREATE TABLE recovery (id TEXT PRIMARY KEY, metadata TEXT NOT NULL, authorship TEXT);
CREATE TABLE edits (id TEXT NOT NULL REFERENCES recovery(id) ON DELETE CASCADE, revision INTEGER NOT NULL, changes TEXT NOT NULL, at INTEGER, PRIMARY KEY(id,revision));
CREATE TABLE files (workspace TEXT NOT NULL, path TEXT NOT NULL, bytes INTEGER NOT NULL, PRIMARY KEY(workspace,path));
CREATE TABLE window_sessions (id TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE ai_settings (id INTEGER PRIMARY KEY CHECK(id=1), value TEXT NOT NULL);
CREATE TABLE ai_catalog (id INTEGER PRIMARY KEY CHECK(id=1), value TEXT, checked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE authorship (path TEXT PRIMARY KEY, digest TEXT NOT NULL, ranges TEXT NOT NULL);
CREATE TABLE history_blobs (hash TEXT PRIMARY KEY, data BLOB NOT NULL, size INTEGER NOT NULL);
CREATE TABLE history_versions (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, at INTEGER NOT NULL, first_at INTEGER NOT NULL, cause TEXT NOT NULL, name TEXT, hash TEXT NOT NULL REFERENCES history_blobs(hash), chars INTEGER NOT NULL, added INTEGER NOT NULL, removed INTEGER NOT NULL, authorship TEXT, sealed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE sqlite_sequence(name,seq);
CREATE INDEX history_versions_path_at ON history_versions(path, at);
CREATE INDEX history_versions_path_id ON history_versions(path, id);
CREATE INDEX history_versions_hash ON history_versions(hash);
CREATE TABLE publish_recent (path TEXT PRIMARY KEY, preset TEXT NOT NULL, theme TEXT, image_strategy TEXT NOT NULL, at INTEGER NOT NULL, folder TEXT);
)";

TEST_F(SchemaTest, FirstOpenCreatesFoldersAndTheExactSchema)
{
    EXPECT_TRUE(std::filesystem::is_directory(data_folder() / "recovery"));
    EXPECT_EQ(db().recovery_folder(), data_folder() / "recovery");
    EXPECT_EQ(db().conflicts_log(), data_folder() / "conflicts.log");
    // Opening only works out where the log would be; it does not create the file.
    EXPECT_FALSE(std::filesystem::exists(db().conflicts_log()));

    // This compares text, so spacing and column order count as well, and a schema change needs the
    // same change in the expected text. The sqlite_sequence table is made by SQLite itself because
    // history_versions uses AUTOINCREMENT.
    EXPECT_EQ(sqlite3_cli(database_file(), ".schema"), ExpectedSchema);
    // WAL mode is recorded in the file, so another process reports it too.
    EXPECT_EQ(sqlite3_cli(database_file(), "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(sqlite3_cli(database_file(), "PRAGMA user_version"), "3\n");
    EXPECT_EQ(sqlite3_cli(database_file(), "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(sqlite3_cli(database_file(), "PRAGMA foreign_key_check"), "");
}

TEST_F(SchemaTest, ConnectionRunsWithFullSyncForeignKeysAndBusyTimeout)
{
    // These three belong to a connection and are not kept in the file, so the sqlite3 program
    // would report its own values. A synchronous value of 2 is FULL, and the timeout is in
    // milliseconds, so a locked database is waited for up to 5 seconds.
    EXPECT_EQ(count("PRAGMA synchronous"), 2);
    EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count("PRAGMA busy_timeout"), 5000);
}

TEST_F(SchemaTest, SecondOpenChangesNothingButTheStamps)
{
    // A stamp other than the current one shows that opening writes 3 again, even when the number
    // in the file is higher.
    execute("PRAGMA user_version=7");
    // SQLite raises this counter with each schema change, so an equal value after reopening proves
    // that no table was created or altered, which comparing the schema text alone would not.
    auto const schema_version = count("PRAGMA schema_version");
    reopen();
    EXPECT_EQ(count("PRAGMA schema_version"), schema_version);
    EXPECT_EQ(count("PRAGMA user_version"), 3);
    EXPECT_EQ(sqlite3_cli(database_file(), ".schema"), ExpectedSchema);
}

// Files of earlier versions, built from their schema text: the first without any
// of the three later columns, the second with only the journal's time.
constexpr char const* VersionOneSchema = R"(
CREATE TABLE settings (id INTEGER PRIMARY KEY CHECK(id=1), value TEXT NOT NULL);
CREATE TABLE recent (path TEXT PRIMARY KEY, kind TEXT NOT NULL, opened INTEGER NOT NULL);
CREATE TABLE recovery (id TEXT PRIMARY KEY, metadata TEXT NOT NULL);
CREATE TABLE edits (id TEXT NOT NULL REFERENCES recovery(id) ON DELETE CASCADE, revision INTEGER NOT NULL, changes TEXT NOT NULL, PRIMARY KEY(id,revision));
CREATE TABLE files (workspace TEXT NOT NULL, path TEXT NOT NULL, bytes INTEGER NOT NULL, PRIMARY KEY(workspace,path));
CREATE TABLE window_sessions (id TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE publish_recent (path TEXT PRIMARY KEY, preset TEXT NOT NULL, theme TEXT, image_strategy TEXT NOT NULL, at INTEGER NOT NULL);
INSERT INTO recovery VALUES('doc-1','{"id":"doc-1","path":null,"name":"a.md","bom":false,"eol":"LF"}');
INSERT INTO edits VALUES('doc-1',1,'[]');
INSERT INTO publish_recent VALUES('/a.md','pdf',NULL,'embed',10);
PRAGMA user_version=1;
)";

// This file has just three tables, so opening it must also create the others and not merely add
// columns.
constexpr char const* VersionTwoSchema = R"(
CREATE TABLE recovery (id TEXT PRIMARY KEY, metadata TEXT NOT NULL);
CREATE TABLE edits (id TEXT NOT NULL REFERENCES recovery(id) ON DELETE CASCADE, revision INTEGER NOT NULL, changes TEXT NOT NULL, at INTEGER, PRIMARY KEY(id,revision));
CREATE TABLE publish_recent (path TEXT PRIMARY KEY, preset TEXT NOT NULL, theme TEXT, image_strategy TEXT NOT NULL, at INTEGER NOT NULL);
INSERT INTO recovery VALUES('doc-2','{}');
PRAGMA user_version=2;
)";

// Uses SQLite directly so that the file does not pass through the code under test. The handle is
// closed before returning, so the file is complete and free when the test opens it. The ASSERT
// macros leave this helper but not the calling test.
void make_fixture(const std::filesystem::path& folder, const char* schema)
{
    std::filesystem::create_directories(folder);
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open((folder / database::DatabaseFileName).c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(handle, schema, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_close(handle);
}

TEST(SchemaMigrationTest, OlderFilesGainTheMissingColumnsInOrderWithNullInOldRows)
{
    for (auto const* schema : { VersionOneSchema, VersionTwoSchema }) {
        TemporaryFolder folder;
        make_fixture(folder.path(), schema);
        auto opened = database::open_database(folder.path());
        ASSERT_TRUE(opened.has_value()) << debug_error(opened.error());
        auto file = folder.path() / database::DatabaseFileName;
        // The highest cid is the last column, and ALTER TABLE appends new columns at the end. The
        // same check holds for the second file, where "at" is already in place and must not be
        // added again.
        EXPECT_EQ(sqlite3_cli(file, "SELECT name FROM pragma_table_info('edits') ORDER BY cid DESC LIMIT 1"), "at\n");
        EXPECT_EQ(sqlite3_cli(file, "SELECT name FROM pragma_table_info('recovery') ORDER BY cid DESC LIMIT 1"), "authorship\n");
        EXPECT_EQ(sqlite3_cli(file, "SELECT name FROM pragma_table_info('publish_recent') ORDER BY cid DESC LIMIT 1"), "folder\n");
        // Both scripts insert one recovery row, and the added column must be null in it.
        EXPECT_EQ(sqlite3_cli(file, "SELECT count(*) FROM recovery WHERE authorship IS NULL"), "1\n");
        EXPECT_EQ(sqlite3_cli(file, "PRAGMA user_version"), "3\n");
        // Twelve is the number of tables in the expected schema without sqlite_sequence, which the
        // name filter leaves out. The first script starts with seven of them and the second with
        // three.
        EXPECT_EQ(sqlite3_cli(file, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), "12\n");
        // The filter on the name leaves out the indexes that SQLite makes for primary keys, so the
        // three created by name remain.
        EXPECT_EQ(sqlite3_cli(file, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'history_%'"), "3\n");
        EXPECT_EQ(sqlite3_cli(file, "PRAGMA integrity_check"), "ok\n");
    }
    TemporaryFolder folder;
    // The first script is the one with an edit and a publish row, so the old rows are checked on a
    // fresh copy of it. IS NULL prints 1 for true, so "1|1" is revision 1 with no time.
    make_fixture(folder.path(), VersionOneSchema);
    ASSERT_TRUE(database::open_database(folder.path()).has_value());
    auto file = folder.path() / database::DatabaseFileName;
    EXPECT_EQ(sqlite3_cli(file, "SELECT revision, at IS NULL FROM edits"), "1|1\n");
    EXPECT_EQ(sqlite3_cli(file, "SELECT path, folder IS NULL FROM publish_recent"), "/a.md|1\n");
}

TEST(SchemaFailureTest, AFileThatIsNotADatabaseIsADatabaseError)
{
    TemporaryFolder folder;
    // The content has to be there: an empty file would be taken for a new database. SQLite does
    // not read the file when it is opened, so the error appears with the first statement that
    // needs it and must still be returned from the open call.
    std::ofstream(folder.path() / database::DatabaseFileName) << std::string(4096, 'x');
    auto opened = database::open_database(folder.path());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind(), ErrorKind::Database);
    EXPECT_EQ(opened.error().text(), "file is not a database");
}

TEST(SchemaFailureTest, AFolderThatCannotBeCreatedIsAnIoError)
{
    TemporaryFolder folder;
    // A plain file stands where a parent folder would be needed, so creating the folder fails
    // whatever rights the user has. The kind must be Io, since SQLite is not reached.
    std::ofstream(folder.path() / "plain-file") << "x";
    auto opened = database::open_database(folder.path() / "plain-file" / "data");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind(), ErrorKind::Io);
}

TEST(MovedPathTest, PathsFollowAMoveByComponents)
{
    struct Case {
        char const* stored;
        char const* from;
        char const* to;
        // An empty optional means that the move does not concern the stored path.
        std::optional<std::string> expected;
    };
    // Whole components are compared, so /ab.md and /notes/plan-2.md do not follow a move of /a or
    // /notes/plan, and case matters. Doubled and trailing slashes do not prevent a match:
    // "/a//sub/./b.md" follows /a, and its remainder is kept as written, "./" included. A move to
    // the root gives /a.md and not //a.md. A relative path does not match an absolute folder, and
    // an empty source matches nothing, as otherwise it could claim unrelated paths.
    Case const cases[] = {
        { "/a/x/y.md", "/a", "/b", "/b/x/y.md" },
        { "/a", "/a", "/b", "/b" },
        { "/ab.md", "/a", "/b", std::nullopt },
        { "/notes/plan-2.md", "/notes/plan", "/x", std::nullopt },
        { "/A/z.md", "/a", "/b", std::nullopt },
        { "/a//sub/./b.md", "/a", "/archive/a", "/archive/a/sub/./b.md" },
        { "/a/x.md", "/a/", "/b", "/b/x.md" },
        { "/notes/a.md", "/notes", "/", "/a.md" },
        { "relative/a.md", "/relative", "/b", std::nullopt },
        { "/a/x.md", "", "/b", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(database::moved_path(c.stored, c.from, c.to), c.expected) << c.stored << " from " << c.from;
}

}
}

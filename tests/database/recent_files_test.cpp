/*
 * Checks the table of recently opened paths together with the desktop's own list, which a fake
 * stands in for. Recording goes through a fixture helper that also passes the fake, so a test can
 * compare what the table lists with what was forwarded. Rows are kept for paths whether or not a
 * file exists there, while the forwarded list is narrower and is rebuilt after removals and moves.
 * The rename tests also follow the authorship and history rows that belong to a moved path.
 */
#include <fstream>

#include "database/authorship_store.h"
#include "database/history_store.h"
#include "database/recent_files.h"
#include "database/support/fixture.h"

namespace kavelu::testing {
namespace {

// The desktop's list as a plain vector, oldest first.
class FakeShell : public database::ShellRecentDocuments {
public:
    void add(const std::string& path) override { entries.push_back(path); }
    void clear() override
    {
        entries.clear();
        // Counting the calls lets a test see how often the list was rebuilt, which the entries
        // alone would not show.
        ++clears;
    }
    std::vector<std::string> entries;
    int clears = 0;
};

// GoogleTest constructs a new fixture for each test, so the fake starts out empty every time.
class RecentFilesTest : public DatabaseTest {
protected:
    // Parent folders are created first, so the name may contain folders, as in "dir/a.md".
    std::string make_file(const std::string& name)
    {
        auto path = scratch() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    // ASSERT_TRUE returns from the function it stands in, so this helper must return void, and a
    // failure here does not by itself end the calling test.
    void record(const std::string& path, const char* kind = "file")
    {
        ASSERT_TRUE(database::record_recent(db(), path, kind, &m_shell).has_value());
    }
    std::vector<std::string> listed_paths()
    {
        std::vector<std::string> paths;
        auto const entries = database::list_recent(db()).value();
        for (auto const& entry : entries)
            paths.push_back(entry.path);
        return paths;
    }
    FakeShell m_shell;
};

TEST_F(RecentFilesTest, RecordingTwiceKeepsOneRowWithItsRowIdAndTheNewKind)
{
    auto const a = make_file("a.md");
    record(a);
    // The row id has to survive the second recording, so the row must be updated in place;
    // deleting and inserting it could give it a new id.
    auto const rowid = count("SELECT rowid FROM recent");
    record(a, "workspace");
    EXPECT_EQ(count("SELECT count(*) FROM recent"), 1);
    EXPECT_EQ(count("SELECT rowid FROM recent"), rowid);
    EXPECT_EQ(database::list_recent(db()).value(), (std::vector<database::Recent> { { a, "workspace", false } }));
    EXPECT_TRUE(database::is_recent(db(), a).value());
    EXPECT_FALSE(database::is_recent(db(), a + "x").value());
}

TEST_F(RecentFilesTest, ListsTheNewestTwentyWithTiesByLaterRowFirst)
{
    // Rows written this quickly may share one opened time, and then the later row has to come
    // first. Of 0 to 24 the newest twenty are 24 down to 5. The limit applies to the listing, so
    // the table still holds 25 rows.
    for (int i = 0; i < 25; ++i)
        record("/r/" + std::to_string(i) + ".md");
    auto const paths = listed_paths();
    ASSERT_EQ(paths.size(), 20u);
    EXPECT_EQ(paths.front(), "/r/24.md");
    EXPECT_EQ(paths.back(), "/r/5.md");
    EXPECT_EQ(count("SELECT count(*) FROM recent"), 25);
}

TEST_F(RecentFilesTest, MissingFilesAreListedAndOnlyExistingMarkdownFilesReachTheShell)
{
    auto const present = make_file("present.md");
    record(present);
    record(make_file("notes.txt"));
    record(scratch().string(), "workspace");
    record((scratch() / "gone.md").string());
    // The text file, the folder and the path without a file all get a row but are not forwarded.
    EXPECT_EQ(m_shell.entries, std::vector<std::string> { present });
    auto const listed = database::list_recent(db()).value();
    ASSERT_EQ(listed.size(), 4u);
    // The newest entry comes first, so index 0 is gone.md and index 3 is present.md.
    EXPECT_TRUE(listed[0].missing);
    EXPECT_FALSE(listed[3].missing);
}

TEST_F(RecentFilesTest, ForgettingAndClearingRebuildTheShellList)
{
    auto const a = make_file("a.md");
    // The upper-case extension must count as Markdown too.
    auto const b = make_file("B.MD");
    record(a);
    record(b);
    // Forgetting a path that has no row is a success and leaves both entries, still oldest first.
    ASSERT_TRUE(database::forget_recent(db(), "/never/recorded.md", &m_shell).has_value());
    EXPECT_EQ(m_shell.entries, (std::vector<std::string> { a, b }));
    ASSERT_TRUE(database::forget_recent(db(), a, &m_shell).has_value());
    EXPECT_EQ(m_shell.entries, std::vector<std::string> { b });
    ASSERT_TRUE(database::clear_recent(db(), &m_shell).has_value());
    EXPECT_TRUE(m_shell.entries.empty());
    EXPECT_EQ(count("SELECT count(*) FROM recent"), 0);
}

TEST_F(RecentFilesTest, TwoTextsOfOneFileReachTheShellOnce)
{
    auto const a = make_file("dir/a.md");
    record(a);
    // The doubled slash makes a different text and therefore a second row, but both name the same
    // file, so the desktop should get it once.
    record((scratch() / "dir//a.md").string());
    database::sync_shell_recent_documents(db(), &m_shell);
    EXPECT_EQ(listed_paths().size(), 2u);
    EXPECT_EQ(m_shell.entries.size(), 1u);
}

TEST_F(RecentFilesTest, MovingAFolderMovesRowsAuthorshipAndHistory)
{
    record("/docs/a.md");
    record("/docs/sub/b.md");
    record("/docs2/c.md");
    ASSERT_TRUE(database::store_authorship(db(), "/docs/a.md", "d", { { 0, 1, 5 } }).has_value());
    ASSERT_TRUE(database::record_version(db(), "/docs/sub/b.md", "b", 100, "open", std::nullopt, 120, 300).has_value());
    // Opened time and kind are noted before the move, to show afterwards that moving does not
    // count as opening.
    auto const times = sqlite3_cli(database_file(), "SELECT opened, kind FROM recent ORDER BY rowid");

    ASSERT_TRUE(database::rename_recent_paths(db(), "/docs", "/archive/docs", &m_shell).has_value());
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT path FROM recent ORDER BY rowid"), "/archive/docs/a.md\n/archive/docs/sub/b.md\n/docs2/c.md\n");
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT opened, kind FROM recent ORDER BY rowid"), times);
    EXPECT_TRUE(database::load_authorship(db(), "/archive/docs/a.md").value().has_value());
    EXPECT_EQ(database::list_versions(db(), "/archive/docs/sub/b.md").value().size(), 1u);
    // The list is cleared once for the whole move, not once per moved row.
    EXPECT_EQ(m_shell.clears, 1);
}

TEST_F(RecentFilesTest, MovingOntoARecordedPathKeepsTheMovedRow)
{
    // The moved row is the older one, 100 against 200, and still replaces the row at the target:
    // being moved decides, not being recent.
    execute("INSERT INTO recent VALUES('/x.md','file',100)");
    execute("INSERT INTO recent VALUES('/y.md','workspace',200)");
    ASSERT_TRUE(database::rename_recent_paths(db(), "/x.md", "/y.md", &m_shell).has_value());
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT path, kind, opened FROM recent"), "/y.md|file|100\n");
}

}
}

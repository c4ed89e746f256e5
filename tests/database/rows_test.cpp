/*
 * Checks the tables that hold settings, window sessions, AI settings, the AI catalogue, the
 * workspace file index and publish targets. Most values are JSON texts stored as they are given,
 * so the tests look mainly at what happens to text that cannot be read: some loaders print a line
 * and carry on, others return an error. Bad rows are inserted with direct SQL and then read
 * through the loader under test. Index batches are tested against a trigger that makes one insert
 * fail halfway.
 */
#include "database/settings_rows.h"
#include "database/support/fixture.h"
#include "database/workspace_rows.h"

namespace kavelu::testing {
namespace {

using SettingsRowsTest = DatabaseTest;
using WorkspaceRowsTest = DatabaseTest;

TEST_F(SettingsRowsTest, NoRowMeansFirstRunAndDefaults)
{
    // Despite its name this yields a bool that tells whether the settings row exists, not a
    // number.
    EXPECT_EQ(database::settings_row_count(db()).value(), false);
    EXPECT_FALSE(database::load_settings_text(db()).value().has_value());
    ASSERT_TRUE(database::store_settings_text(db(), R"({"language":"en"})").has_value());
    EXPECT_EQ(database::settings_row_count(db()).value(), true);
    // The table allows the single id 1, so a second store has to replace the text and cannot add a
    // row.
    ASSERT_TRUE(database::store_settings_text(db(), R"({"language":"ja"})").has_value());
    EXPECT_EQ(database::load_settings_text(db()).value(), std::optional<std::string>(R"({"language":"ja"})"));
    EXPECT_EQ(count("SELECT count(*) FROM settings"), 1);
}

TEST_F(SettingsRowsTest, AnUnreadableRowGivesDefaultsAndStaysUntilTheNextStore)
{
    // The text breaks off inside the word true. Loading still succeeds, with an empty optional and
    // one printed line, so unreadable settings act like absent ones.
    execute("INSERT INTO settings VALUES(1,'{\"language\": tru')");
    ::testing::internal::CaptureStderr();
    auto const loaded = database::load_settings_text(db());
    auto const printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->has_value());
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    // Loading leaves the damaged text in place; it is replaced when a new text is stored.
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT value FROM settings"), "{\"language\": tru\n");

    // An array is valid JSON but not an object, and it is refused with Invalid. An empty object is
    // enough to be accepted.
    auto const refused = database::store_settings_text(db(), "[1,2]");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Invalid);
    ASSERT_TRUE(database::store_settings_text(db(), "{}").has_value());
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT value FROM settings"), "{}\n");
}

TEST_F(SettingsRowsTest, WindowSessionsAreOrderedByLabelAndOneBadRowIsSkipped)
{
    ASSERT_TRUE(database::save_window_session_text(db(), "window-b", R"({"id":"window-b"})").has_value());
    ASSERT_TRUE(database::save_window_session_text(db(), "main", R"({"id":"main","v":1})").has_value());
    ASSERT_TRUE(database::save_window_session_text(db(), "window-a", R"({"id":"window-a"})").has_value());
    ASSERT_TRUE(database::save_window_session_text(db(), "main", R"({"id":"main","v":2})").has_value());
    execute("INSERT INTO window_sessions VALUES('window-c','{broken')");

    ::testing::internal::CaptureStderr();
    auto const rows = database::load_window_session_texts(db()).value();
    auto const printed = ::testing::internal::GetCapturedStderr();
    // Four rows exist and the broken one is left out. The order follows the label and not the time
    // of saving, so main comes first although window-b was saved before it.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (database::WindowSessionRow { "main", R"({"id":"main","v":2})" }));
    EXPECT_EQ(rows[1].id, "window-a");
    EXPECT_EQ(rows[2].id, "window-b");
    // The printed line names the skipped row, so the damage can be traced to its window.
    EXPECT_NE(printed.find("window-c"), std::string::npos);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);

    ASSERT_TRUE(database::delete_window_session(db(), "window-a").has_value());
    ASSERT_TRUE(database::delete_window_session(db(), "no-such-window").has_value());
    // Of the four rows window-a is gone. The unreadable window-c still counts, and deleting an
    // unknown label was a success that removed nothing.
    EXPECT_EQ(count("SELECT count(*) FROM window_sessions"), 3);
}

TEST_F(WorkspaceRowsTest, AiSettingsAreStoredWholeAndADamagedTextIsInvalid)
{
    EXPECT_FALSE(database::load_ai_settings_text(db()).value().has_value());
    ASSERT_TRUE(database::store_ai_settings_text(db(), R"({"enabled":true})").has_value());
    EXPECT_EQ(database::load_ai_settings_text(db()).value(), std::optional<std::string>(R"({"enabled":true})"));
    // Here damage is an error, unlike in the general settings. The cases are an array in place of
    // an object, text after the object, and an object that breaks off.
    for (auto const* stored : { "[1]", "{} x", "{\"a\":" }) {
        execute(("UPDATE ai_settings SET value='" + std::string(stored) + "'").c_str());
        auto loaded = database::load_ai_settings_text(db());
        ASSERT_FALSE(loaded.has_value()) << stored;
        EXPECT_EQ(loaded.error().kind(), ErrorKind::Invalid);
    }
    // White space around the object is allowed: a space before it and a real line break after it.
    execute("UPDATE ai_settings SET value=' {}\n'");
    EXPECT_TRUE(database::load_ai_settings_text(db()).has_value());
}

TEST_F(WorkspaceRowsTest, CatalogueColumnsAreWrittenIndependently)
{
    // With nothing stored yet, the row reads as no text and a checked time of 0.
    EXPECT_EQ(database::load_ai_catalog_row(db()).value(), (database::CatalogRow { std::nullopt, 0 }));
    // Writing the time leaves the text null, and writing the text afterwards keeps 1234. Each
    // store must touch its own column and not replace the whole row.
    ASSERT_TRUE(database::store_ai_catalog_checked(db(), 1234).has_value());
    EXPECT_EQ(database::load_ai_catalog_row(db()).value(), (database::CatalogRow { std::nullopt, 1234 }));
    ASSERT_TRUE(database::store_ai_catalog(db(), "{\"models\":[]}").has_value());
    EXPECT_EQ(database::load_ai_catalog_row(db()).value(), (database::CatalogRow { "{\"models\":[]}", 1234 }));

    reopen();
    // With the row deleted, storing the text has to create it again, and checked falls back to 0.
    // An array is accepted as the catalogue text.
    execute("DELETE FROM ai_catalog");
    ASSERT_TRUE(database::store_ai_catalog(db(), "[]").has_value());
    EXPECT_EQ(database::load_ai_catalog_row(db()).value(), (database::CatalogRow { "[]", 0 }));
}

TEST_F(WorkspaceRowsTest, IndexBatchesAreWholeOrNothing)
{
    std::vector<database::IndexedFile> batch;
    for (int i = 0; i < 255; ++i)
        batch.push_back({ "/w/f" + std::to_string(i) + ".md", i });
    // This repeats a path from the loop, so 256 entries give 255 rows. The later entry wins, and
    // the size of f7.md becomes 700 instead of 7.
    batch.push_back({ "/w/f7.md", 700 });
    ASSERT_TRUE(database::store_workspace_files(db(), "/w", batch).has_value());
    EXPECT_EQ(count("SELECT count(*) FROM files"), 255);
    EXPECT_EQ(count("SELECT bytes FROM files WHERE path='/w/f7.md'"), 700);
    // An empty batch succeeds and does not clear the index; the count after the failing batch is
    // still 255.
    ASSERT_TRUE(database::store_workspace_files(db(), "/w", {}).has_value());

    // The trigger refuses the second of three files, after new.md has had its turn. RAISE(ABORT)
    // undoes just the statement that failed, so a batch written as separate inserts needs a
    // transaction around it to take new.md back as well.
    execute("CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.path='/w/bad.md' BEGIN SELECT RAISE(ABORT,'refused by test'); END");
    auto const failed = database::store_workspace_files(db(), "/w", { { "/w/new.md", 1 }, { "/w/bad.md", 2 }, { "/w/later.md", 3 } });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Database);
    EXPECT_EQ(failed.error().text(), "refused by test");
    EXPECT_EQ(count("SELECT count(*) FROM files"), 255);

    ASSERT_TRUE(database::remove_workspace_file(db(), "/w", "/w/f1.md").has_value());
    ASSERT_TRUE(database::remove_workspace_file(db(), "/w", "/w/none.md").has_value());
    auto const paths = database::list_workspace_file_paths(db(), "/w").value();
    ASSERT_EQ(paths.size(), 254u);
    EXPECT_EQ(paths.front(), "/w/f0.md");
    // The list is not in text order: with f1.md removed, that would put /w/f10.md in second place.
    EXPECT_EQ(paths[1], "/w/f2.md");
    ASSERT_TRUE(database::clear_workspace_files(db(), "/w").has_value());
    EXPECT_EQ(count("SELECT count(*) FROM files"), 0);
}

TEST_F(WorkspaceRowsTest, SiteFolderRowsFailOnANullTheme)
{
    execute("INSERT INTO publish_recent VALUES('site:hugo','static-site','dark','embed',1,'/out')");
    // The lock has to be held for as long as the statement is used. Locals are destroyed in
    // reverse order, so the statement goes first and the lock after it, and the lock is free again
    // before the next execute.
    auto collect = [&] {
        auto locked = db().lock();
        auto statement = locked->prepare("SELECT theme, folder FROM publish_recent WHERE path LIKE 'site:%' AND folder IS NOT NULL").value();
        return database::collect_site_folder_rows(statement);
    };
    auto const rows = collect().value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], std::make_pair(std::string("dark"), std::string("/out")));
    // The column allows a null theme, but the reader needs text. One such row fails the whole
    // collection, including the good row before it.
    execute("INSERT INTO publish_recent VALUES('site:jekyll','static-site',NULL,'embed',2,'/out2')");
    auto const failed = collect();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Database);
}

}
}

/*
 * Records texts under made-up paths and checks which rows result: a new version, the latest one
 * extended in place, or no new row. Times are passed in as plain seconds, so the tests can stand
 * exactly on the edge of a time window without waiting. Each call builds on the rows left by the
 * calls before it, so the order of the recordings is part of every example. Results are checked
 * through the store's own reading functions and also by direct SQL, which shows leftover blobs and
 * raw column values.
 */
#include "database/history_store.h"
#include "database/blob_access.h"
#include "database/support/fixture.h"

namespace kavelu::testing {
namespace {

using database::RecordOutcome;
using Kind = database::RecordOutcome::Kind;

// The two windows handed to each recording. An unsealed version is extended while fewer than Idle
// seconds have passed since its last edit and fewer than Span seconds since it began.
constexpr std::int64_t Idle = 120;
constexpr std::int64_t Span = 300;
constexpr std::int64_t T0 = 1'700'000'000;

class HistoryStoreTest : public DatabaseTest {
protected:
    // Spans are absent by default, which is not the same input as an empty list, though both are
    // stored as NULL.
    RecordOutcome record(std::string_view path, std::string_view text, std::int64_t now, std::string_view cause = "edit",
        std::optional<std::vector<database::Span>> spans = std::nullopt)
    {
        auto outcome = database::record_version(db(), path, text, now, cause, spans, Idle, Span);
        // The streamed message is evaluated just when the check fails, so error() is not called on
        // a success. The fallback value lets the test run on to its own checks after a failure.
        EXPECT_TRUE(outcome.has_value()) << debug_error(outcome.error());
        return outcome.value_or(RecordOutcome {});
    }

    history::Version version(std::int64_t id)
    {
        auto loaded = database::load_version(db(), id);
        EXPECT_TRUE(loaded.has_value() && loaded->has_value());
        // Peels off the two layers in turn, the error and then the missing row, and ends with an
        // empty version for either.
        return loaded.value_or(std::nullopt).value_or(history::Version {});
    }
};

TEST_F(HistoryStoreTest, FirstRecordingInsertsWithZeroCountsAndSealsUnlessEdit)
{
    auto const edit = record("/a.md", "héllo", T0);
    ASSERT_EQ(edit.kind, Kind::Inserted);
    auto const v = version(edit.id);
    EXPECT_EQ(v.at, T0);
    EXPECT_EQ(v.first_at, T0);
    EXPECT_EQ(v.cause, "edit");
    // Characters are counted, not bytes: "héllo" has 5 characters in 6 bytes. The added count
    // stays 0 all the same, because a path's first version has nothing to be compared with.
    EXPECT_EQ(v.chars, 5);
    EXPECT_EQ(v.added, 0);
    EXPECT_EQ(v.removed, 0);
    EXPECT_FALSE(v.sealed);
    EXPECT_FALSE(v.name.has_value());

    auto const opened = record("/b.md", "x", T0, "open");
    EXPECT_TRUE(version(opened.id).sealed);
}

TEST_F(HistoryStoreTest, SameTextWritesNothingForAnEditAndSealsForOtherCauses)
{
    auto const first = record("/a.md", "text", T0);
    // An unchanged text reports id 0 and not the id of the version it matched, so callers cannot
    // use the id in that case. The version's time does not move either.
    EXPECT_EQ(record("/a.md", "text", T0 + 10), (RecordOutcome { Kind::Unchanged, 0 }));
    EXPECT_FALSE(version(first.id).sealed);
    EXPECT_EQ(version(first.id).at, T0);
    // Any cause but "edit" closes the open version even when the text is the same, so the next
    // edit would start a new one.
    EXPECT_EQ(record("/a.md", "text", T0 + 20, "open").kind, Kind::Unchanged);
    EXPECT_TRUE(version(first.id).sealed);
    EXPECT_EQ(count("SELECT count(*) FROM history_versions"), 1);
}

TEST_F(HistoryStoreTest, EditsWithinBothWindowsExtendTheVersionInPlace)
{
    auto const first = record("/a.md", "a", T0);
    // The gaps of 100, 100 and 90 seconds are all under Idle, so the same id comes back and its
    // time moves forward. Its first_at stays at T0, which is what the Span limit is measured from.
    EXPECT_EQ(record("/a.md", "ab", T0 + 100), (RecordOutcome { Kind::Updated, first.id }));
    EXPECT_EQ(record("/a.md", "abc", T0 + 200), (RecordOutcome { Kind::Updated, first.id }));
    EXPECT_EQ(record("/a.md", "abcd", T0 + 290), (RecordOutcome { Kind::Updated, first.id }));
    // 300 s after the version began, only 10 s after its last edit.
    auto const next = record("/a.md", "abcde", T0 + 300);
    EXPECT_EQ(next.kind, Kind::Inserted);
    EXPECT_TRUE(version(first.id).sealed);
    EXPECT_EQ(version(first.id).at, T0 + 290);
    EXPECT_EQ(version(first.id).first_at, T0);
    // Extending a path's first version keeps its counts at 0.
    EXPECT_EQ(version(first.id).added, 0);
    // Counted against "abcd", the final text of the version before, and not against the "a" it
    // began with.
    EXPECT_EQ(version(next.id).added, 1);
    EXPECT_FALSE(version(next.id).sealed);
    // An edit 120 s after the last one always starts a new version.
    EXPECT_EQ(record("/a.md", "abcdef", T0 + 420).kind, Kind::Inserted);
}

TEST_F(HistoryStoreTest, WindowBoundariesAreStrictAndABackwardClockCountsAsInside)
{
    auto const first = record("/a.md", "a", T0);
    EXPECT_EQ(record("/a.md", "ab", T0 + 119).kind, Kind::Updated);
    // The last edit was at T0 + 119, so the gap is exactly 120 and no longer inside. Only 239
    // seconds have passed since the version began, so it is the Idle window that decides.
    EXPECT_EQ(record("/a.md", "abc", T0 + 119 + 120).kind, Kind::Inserted);
    auto const second = count("SELECT max(id) FROM history_versions");
    // A clock set back gives negative gaps, which are below both limits, so the edit extends the
    // version.
    EXPECT_EQ(record("/a.md", "abcd", T0 - 5000).kind, Kind::Updated);
    EXPECT_NE(first.id, second);
}

TEST_F(HistoryStoreTest, ExtendedVersionCountsAgainstTheVersionBeforeIt)
{
    record("/a.md", "one two three", T0, "open");
    auto const edit = record("/a.md", "one two three four", T0 + 10);
    EXPECT_EQ(version(edit.id).added, 5);
    // Counted against "one two three", not against the text this edit replaces: "two " is removed
    // (4) and " four!" is added (6), so 13 - 4 + 6 gives the 15 characters. Against the replaced
    // text just 1 character would count as added.
    record("/a.md", "one three four!", T0 + 20);
    auto const v = version(edit.id);
    EXPECT_EQ(v.added, 6);
    EXPECT_EQ(v.removed, 4);
    EXPECT_EQ(v.chars, 15);
}

TEST_F(HistoryStoreTest, AfterSealingAnEditInsertsEvenWithinTheWindows)
{
    record("/a.md", "a", T0);
    ASSERT_TRUE(database::seal_versions(db(), "/a.md").has_value());
    // One second later both windows are still open, so it is the seal alone that forces the
    // insert.
    EXPECT_EQ(record("/a.md", "ab", T0 + 1).kind, Kind::Inserted);
}

TEST_F(HistoryStoreTest, BlobsAreStoredOncePerContentAndDroppedWhenUnused)
{
    record("/a.md", "first", T0, "open");
    record("/a.md", "second", T0 + 1, "open");
    // Back to the first text: the blob insert is ignored, the new row points at it.
    auto const back = record("/a.md", "first", T0 + 2, "open");
    // The text is compared with the path's latest version, "second", and not with older ones, so
    // returning to an earlier text is a change.
    EXPECT_EQ(back.kind, Kind::Inserted);
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs"), 2);

    // An update in place drops the former blob when nothing else uses it.
    record("/b.md", "draft 1", T0);
    record("/b.md", "draft 2", T0 + 1);
    // Three blobs are named by versions and three exist in all, so "draft 1" left nothing behind.
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs WHERE hash IN (SELECT hash FROM history_versions)"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs"), 3);
    // …and keeps it when another version still uses it.
    record("/b.md", "first", T0 + 2);
    // The open version of /b.md now points at the blob that /a.md already stored, and "draft 2" is
    // dropped, which takes the count from three to two.
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs"), 2);
}

TEST_F(HistoryStoreTest, SpansAreStoredCompactlyAndEmptyOrAbsentStoresNull)
{
    auto const with = record("/a.md", "ai text", T0, "edit", std::vector<database::Span> { { 0, 2, 1700 }, { 3, 7, 1800 } });
    auto const empty = record("/b.md", "x", T0, "edit", std::vector<database::Span> {});
    auto const absent = record("/c.md", "y", T0);
    // Reads the column as raw text, since the read back below would also accept other spacing or
    // another order of the keys.
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT authorship FROM history_versions WHERE id=" + std::to_string(with.id)),
        "[{\"from\":0,\"to\":2,\"at\":1700},{\"from\":3,\"to\":7,\"at\":1800}]\n");
    auto const spans = database::version_authorship(db(), with.id);
    ASSERT_TRUE(spans.has_value() && spans->has_value());
    EXPECT_EQ(spans->value(), (std::vector<database::Span> { { 0, 2, 1700 }, { 3, 7, 1800 } }));
    EXPECT_FALSE(database::version_authorship(db(), empty.id).value().has_value());
    EXPECT_FALSE(database::version_authorship(db(), absent.id).value().has_value());
    // A missing version gives the same empty answer as one without spans, so this call cannot be
    // used to test whether a version exists.
    EXPECT_FALSE(database::version_authorship(db(), 9999).value().has_value());
}

TEST_F(HistoryStoreTest, ReadingOperationsAnswerNoneForMissingRows)
{
    auto const id = record("/a.md", "text", T0).id;
    EXPECT_EQ(database::version_text(db(), id).value(), std::optional<std::string>("text"));
    EXPECT_EQ(database::version_path(db(), id).value(), std::optional<std::string>("/a.md"));
    // The table holds one row, so the next id is sure to be missing. A missing row is a success
    // with an empty value, not an error.
    EXPECT_FALSE(database::version_text(db(), id + 1).value().has_value());
    EXPECT_FALSE(database::version_path(db(), id + 1).value().has_value());
    EXPECT_FALSE(database::load_version(db(), id + 1).value().has_value());
    EXPECT_FALSE(database::latest_version(db(), "/none.md").value().has_value());
    // The returned flag tells whether a row was found to rename. Passing no name clears the one
    // that was set.
    EXPECT_EQ(database::set_version_name(db(), id + 1, "x").value(), false);
    EXPECT_EQ(database::set_version_name(db(), id, "Draft").value(), true);
    EXPECT_EQ(version(id).name, std::optional<std::string>("Draft"));
    EXPECT_EQ(database::set_version_name(db(), id, std::nullopt).value(), true);
    EXPECT_FALSE(version(id).name.has_value());
}

TEST_F(HistoryStoreTest, ListsNewestFirstAndFindsPathsByLatestHash)
{
    record("/a.md", "one", T0, "open");
    record("/a.md", "two", T0 + 1, "open");
    record("/b.md", "two", T0, "open");
    record("/c.md", "two", T0, "open");
    record("/c.md", "three", T0 + 1, "open");
    auto const versions = database::list_versions(db(), "/a.md").value();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_GT(versions[0].id, versions[1].id);
    EXPECT_EQ(database::latest_version(db(), "/a.md").value()->id, versions[0].id);
    // /c.md once held "two", but its latest version is "three", so it is left out. The paths are
    // sorted here because the check should not depend on the order they come in.
    auto paths = database::paths_with_latest_hash(db(), history::sha256_hex("two")).value();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string> { "/a.md", "/b.md" }));
}

TEST_F(HistoryStoreTest, MovingAFolderMovesItsHistoriesByComponents)
{
    record("/notes/a.md", "a", T0, "open");
    record("/notes/sub/b.md", "b", T0, "open");
    record("/notes2/c.md", "c", T0, "open");
    record("/notes", "n", T0, "open");
    // Only whole path components match: /notes itself and what lies below it move, while /notes2
    // shares the letters and stays. So /notes/sub/b.md becomes /archive/notes/sub/b.md.
    ASSERT_TRUE(database::move_history_paths(db(), "/notes", "/archive/notes").has_value());
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT path FROM history_versions ORDER BY path"),
        "/archive/notes\n/archive/notes/a.md\n/archive/notes/sub/b.md\n/notes2/c.md\n");

    record("/x.md", "x1", T0, "open");
    // The target already has a version, and renaming onto it joins the two histories instead of
    // replacing one or failing.
    ASSERT_TRUE(database::rename_history_path(db(), "/x.md", "/archive/notes/a.md").has_value());
    EXPECT_EQ(database::list_versions(db(), "/archive/notes/a.md").value().size(), 2u);
}

TEST_F(HistoryStoreTest, ForgettingClearingAndStats)
{
    // An empty history must give plain zeros, even though an SQL sum over no rows is NULL.
    EXPECT_EQ(database::history_stats(db()).value(), (database::HistoryStats { 0, 0, 0 }));
    auto const named = record("/a.md", "one", T0, "open").id;
    ASSERT_TRUE(database::set_version_name(db(), named, "kept").value());
    record("/a.md", "two", T0 + 1, "open");
    record("/b.md", "two", T0, "open");
    auto const stats = database::history_stats(db()).value();
    EXPECT_EQ(stats.files, 2);
    EXPECT_EQ(stats.versions, 3);
    // Counts the compressed bytes as stored. The text "two" is counted once although two paths
    // have it.
    EXPECT_EQ(stats.bytes, count("SELECT sum(length(data)) FROM history_blobs"));
    EXPECT_GT(stats.bytes, 0);

    // A name does not protect a version here: both versions of /a.md go. The blob of "two" stays
    // because /b.md still uses it, and the blob of "one" goes.
    ASSERT_TRUE(database::delete_history_of_path(db(), "/a.md").has_value());
    EXPECT_EQ(count("SELECT count(*) FROM history_versions"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs"), 1);
    ASSERT_TRUE(database::history_clear(db()).has_value());
    EXPECT_EQ(database::history_stats(db()).value(), (database::HistoryStats { 0, 0, 0 }));
    EXPECT_EQ(sqlite3_cli(database_file(), "PRAGMA foreign_key_check"), "");
}

TEST_F(HistoryStoreTest, AFailedRecordingLeavesTheTablesAsTheyWere)
{
    record("/a.md", "one", T0, "open");
    // The trigger refuses the version row for one path, so the recording fails partway. The counts
    // below would show a blob of the new text left behind, and recording under /b.md still works.
    execute("CREATE TRIGGER refuse BEFORE INSERT ON history_versions WHEN NEW.path='/a.md' BEGIN SELECT RAISE(ABORT,'refused by test'); END");
    auto const failed = database::record_version(db(), "/a.md", "a new text", T0 + 1, "open", std::nullopt, Idle, Span);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Database);
    EXPECT_EQ(failed.error().text(), "refused by test");
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs"), 1);
    EXPECT_EQ(count("SELECT sealed FROM history_versions"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM history_versions"), 1);
    // The connection is usable afterwards: no transaction was left open.
    EXPECT_EQ(record("/b.md", "b", T0).kind, Kind::Inserted);
}

TEST_F(HistoryStoreTest, TextsPastTheRecordingLimitAreRefusedSoEveryBlobReadsBack)
{
    std::string const limit(static_cast<std::size_t>(history::RecordingLimit), 'a');
    // A text of exactly the limit is accepted, and one more byte is refused before anything is
    // stored.
    auto const first = record("/a.md", limit, T0);
    EXPECT_EQ(first.kind, Kind::Inserted);
    auto const refused = database::record_version(db(), "/a.md", limit + "b", T0 + 1, "edit", std::nullopt, Idle, Span);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
    EXPECT_EQ(count("SELECT count(*) FROM history_blobs"), 1);
    EXPECT_EQ(database::version_text(db(), first.id).value()->size(), limit.size());
    // Dropping the first character and adding one gives the limit again. The refused text left the
    // open version alone, so this edit extends it.
    EXPECT_EQ(record("/a.md", limit.substr(1) + "c", T0 + 2).kind, Kind::Updated);
}

TEST_F(HistoryStoreTest, StoredBlobDecompressesWithTheZstdProgramToTheText)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "Line " + std::to_string(i) + " — ünïcödé text\n";
    record("/a.md", text, T0);
    auto const blob = scratch() / "blob.zst";
    // Goes through the command-line programs sqlite3, zstd and sha256sum, which must be installed,
    // so the stored format is checked without the project's own reader. The writefile function
    // belongs to the sqlite3 program.
    run_command("sqlite3 " + shell_quote(database_file().string()) + " \"SELECT writefile('" + blob.string() + "', data) FROM history_blobs\"");
    EXPECT_EQ(run_command("zstd -d -c -q " + shell_quote(blob.string())), text);
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT size = " + std::to_string(text.size()) + ", hash FROM history_blobs"),
        "1|" + history::sha256_hex(text) + "\n");
    // The text is written into the command itself, about 61 KB of it, so a much longer one could
    // exceed the system's limit for an argument. With printf %s no newline is added that would
    // change the hash.
    EXPECT_EQ(run_command("printf %s " + shell_quote(text) + " | sha256sum | cut -c1-64"), history::sha256_hex(text) + "\n");
}

}
}

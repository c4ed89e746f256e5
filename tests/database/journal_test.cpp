/*
 * Checks the JSON and SQLite storage behind span lists, per-path authorship rows, and recovery
 * records with their edit journal. The database tests write through the store functions and then
 * look at the outcome either through the matching load function or through raw SQL, so the stored
 * text and row counts are checked as well as the round trip. Damaged rows and rows in the array
 * form are planted with direct SQL. A recovery row has to be stored before edits can be appended
 * under its id, and the tests that need one build it with a shared helper.
 */
#include <fstream>

#include "database/authorship_store.h"
#include "database/recovery_store.h"
#include "database/span_json.h"
#include "database/support/fixture.h"

namespace kavelu::testing {
namespace {

using database::Span;
using AuthorshipStoreTest = DatabaseTest;
using RecoveryStoreTest = DatabaseTest;

// A span is accepted as an object with named keys or as an array in the order from, to, at. The
// refusals pin the full message text, so a change of wording or of the position count in the
// reader shows up here.
TEST(SpanJsonTest, ReadsBothFormsAndRefusesWhatIsNotASpanList)
{
    EXPECT_EQ(database::spans_from_json("[]").value(), std::vector<Span> {});
    // Keys may come in any order, and an unknown key is skipped together with its nested value, so
    // this reads as from 2, to 5, at -7.
    EXPECT_EQ(database::spans_from_json(R"([{"to":5,"at":-7,"from":2,"extra":[1,{"x":null}]}])").value(), (std::vector<Span> { { 2, 5, -7 } }));
    EXPECT_EQ(database::spans_from_json("[[2,5,-7]] \n").value(), (std::vector<Span> { { 2, 5, -7 } }));
    // The largest unsigned and the smallest signed 64-bit values must come through exactly, which
    // a reader going through double could not do. The start also lies far above the end here, so
    // the reader does not check their order.
    EXPECT_EQ(database::spans_from_json("[[18446744073709551615,0,-9223372036854775808]]").value(),
        (std::vector<Span> { { 18446744073709551615u, 0, INT64_MIN } }));

    struct Refused {
        char const* text;
        char const* message;
    };
    // The column is the 1-based position of the character where reading stopped. In "[[2,5]]"
    // column 6 is the inner closing bracket, in the four-element case column 9 is the digit 4, and
    // for the repeated key column 31 is the closing quote of the second "from". Column 0 means
    // that the wrong outer type was noticed before a character was consumed.
    Refused const refused[] = {
        { "[[2,5]]", "invalid length 2, expected struct Span with 3 elements at line 1 column 6" },
        { "[[2,5,1,4]]", "trailing characters at line 1 column 9" },
        { R"([{"from":1,"to":2}])", "missing field `at` at line 1 column 18" },
        { R"([{"from":1,"to":2,"at":3,"from":1}])", "duplicate field `from` at line 1 column 31" },
        { R"([{"from":-1,"to":2,"at":3}])", "invalid value: integer `-1`, expected usize at line 1 column 11" },
        { R"([{"from":1.5,"to":2,"at":3}])", "invalid type: floating point `1.5`, expected usize at line 1 column 12" },
        { R"([{"from":"1","to":2,"at":3}])", "invalid type: string \"1\", expected usize at line 1 column 12" },
        { "[null]", "invalid type: null, expected struct Span at line 1 column 5" },
        { "{}", "invalid type: map, expected a sequence at line 1 column 0" },
    };
    for (auto const& r : refused) {
        auto const read = database::spans_from_json(r.text);
        ASSERT_FALSE(read.has_value()) << r.text;
        EXPECT_EQ(read.error().kind(), ErrorKind::Invalid);
        EXPECT_EQ(read.error().text(), r.message) << r.text;
    }
    // For text after the list just the position suffix is checked, which leaves the wording in
    // front of it free.
    auto const trailing = database::spans_from_json("[] x");
    ASSERT_FALSE(trailing.has_value());
    EXPECT_NE(trailing.error().text().find(" at line 1 column "), std::string::npos);
    // Writing produces the object form, without spaces and with the keys in the order from, to,
    // at.
    EXPECT_EQ(database::spans_to_json({ { 1, 2, -3 }, { 4, 5, 6 } }), R"([{"from":1,"to":2,"at":-3},{"from":4,"to":5,"at":6}])");
}

TEST_F(AuthorshipStoreTest, StoresReplacesAndDeletesOnAnEmptyList)
{
    ASSERT_TRUE(database::store_authorship(db(), "/a.md", "d1", { { 0, 3, 10 } }).has_value());
    // A second store for the same path replaces digest and spans together, so the count below
    // stays at 1 and no span of "d1" is left.
    ASSERT_TRUE(database::store_authorship(db(), "/a.md", "d2", { { 1, 4, 11 }, { 6, 9, 12 } }).has_value());
    auto const loaded = database::load_authorship(db(), "/a.md").value();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->digest, "d2");
    EXPECT_EQ(loaded->spans, (std::vector<Span> { { 1, 4, 11 }, { 6, 9, 12 } }));
    EXPECT_EQ(count("SELECT count(*) FROM authorship"), 1);

    // An empty list means that no row should exist. For /b.md, which has none, the call succeeds
    // and inserts nothing; for /a.md it deletes the row. The count of 0 covers both.
    ASSERT_TRUE(database::store_authorship(db(), "/b.md", "d", {}).has_value());
    ASSERT_TRUE(database::store_authorship(db(), "/a.md", "d", {}).has_value());
    EXPECT_EQ(count("SELECT count(*) FROM authorship"), 0);
    // An absent row is a success that holds an empty optional: value() unwraps the result,
    // has_value() then asks about the row.
    EXPECT_FALSE(database::load_authorship(db(), "/a.md").value().has_value());
}

TEST_F(AuthorshipStoreTest, ADamagedRowFailsWithInvalidAndStays)
{
    // The JSON stops after the first number. Loading has to report this as an error and not as an
    // empty optional, or a caller could not tell damage from a path that was never stored.
    execute("INSERT INTO authorship VALUES('/a.md','d','[{\"from\":1')");
    auto const loaded = database::load_authorship(db(), "/a.md");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(count("SELECT count(*) FROM authorship"), 1);
}

TEST_F(AuthorshipStoreTest, RenamingAFolderMovesRowsAndTheMovedRowWins)
{
    ASSERT_TRUE(database::store_authorship(db(), "/notes/a.md", "moved", { { 0, 1, 1 } }).has_value());
    ASSERT_TRUE(database::store_authorship(db(), "/notes/sub/b.md", "b", { { 0, 1, 1 } }).has_value());
    ASSERT_TRUE(database::store_authorship(db(), "/notes2/c.md", "c", { { 0, 1, 1 } }).has_value());
    // The target path already has a row. Since path is the primary key, the rename has to drop
    // "old" before or while "moved" takes its place.
    ASSERT_TRUE(database::store_authorship(db(), "/archive/a.md", "old", { { 0, 1, 1 } }).has_value());
    ASSERT_TRUE(database::rename_authorship_paths(db(), "/notes", "/archive").has_value());
    // /notes2/c.md begins with the same characters as /notes but is not inside that folder, so it
    // keeps its path.
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT path, digest FROM authorship ORDER BY path"),
        "/archive/a.md|moved\n/archive/sub/b.md|b\n/notes2/c.md|c\n");
}

// Leaves bom, kind and edited at the defaults of the struct; the metadata text expected below
// depends on them being false, markdown and null.
database::Recovery sample(std::string id)
{
    database::Recovery recovery;
    recovery.id = std::move(id);
    recovery.path = "/docs/a.md";
    recovery.name = "a.md";
    recovery.eol = "CRLF";
    recovery.encoding = "GBK";
    return recovery;
}

TEST_F(RecoveryStoreTest, TheFirstRecordStaysAndEditsAreJournaledOncePerRevision)
{
    ASSERT_TRUE(database::store_recovery(db(), sample("doc")).has_value());
    auto second = sample("doc");
    second.name = "other.md";
    ASSERT_TRUE(database::store_recovery(db(), second).has_value());
    // Storing an id again succeeds but changes nothing: the name is still a.md and not other.md.
    // The comparison also fixes the key order and that an unset edited is written as null.
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT metadata FROM recovery"),
        R"({"id":"doc","path":"/docs/a.md","name":"a.md","bom":false,"eol":"CRLF","kind":"markdown","encoding":"GBK","edited":null})"
        "\n");

    // The text holds a two-byte character, a line break and a quote, so that escaping is exercised
    // on the way into the journal and back. The second change has an empty range and empty text
    // and must be kept too.
    std::vector<database::Change> const changes { { 0, 2, "héllo\n\"" }, { 5, 5, "" } };
    // The returned flag tells whether a row was added. Revision 1 sent again gives false and the
    // first changes stay, as the loaded list further down shows.
    EXPECT_EQ(database::append_edit(db(), "doc", 1, changes).value(), true);
    EXPECT_EQ(database::append_edit(db(), "doc", 1, {}).value(), false);
    EXPECT_EQ(database::append_edit(db(), "doc", 2, {}).value(), true);
    EXPECT_EQ(sqlite3_cli(database_file(), "SELECT changes FROM edits WHERE revision=2"), "[]\n");
    // The outer list has one entry per revision in ascending order. Revision 2 had no changes and
    // still appears, as an empty list.
    EXPECT_EQ(database::load_edits(db(), "doc").value(), (std::vector<std::vector<database::Change>> { changes, {} }));
    EXPECT_EQ(database::last_edit_revision(db(), "doc").value(), std::optional<std::int64_t>(2));

    auto const listed = database::list_recoveries(db()).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].edited.has_value());
    // The stored metadata says null, so this time comes from the journal. It is in Unix seconds,
    // and the margin of 5 allows for a slow run.
    EXPECT_LE(std::abs(*listed[0].edited - static_cast<std::int64_t>(std::time(nullptr))), 5);

    // Clearing empties the journal but keeps the recovery row, which is why the listing can still
    // be indexed at 0 afterwards, now without an edit time.
    ASSERT_TRUE(database::clear_edits(db(), "doc").has_value());
    EXPECT_FALSE(database::last_edit_revision(db(), "doc").value().has_value());
    EXPECT_FALSE(database::list_recoveries(db()).value()[0].edited.has_value());
}

TEST_F(RecoveryStoreTest, AnEditWithoutItsRecoveryRowIsADatabaseError)
{
    auto const failed = database::append_edit(db(), "nobody", 1, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Database);
    // This is SQLite's own message, passed on unchanged. It also depends on foreign keys being
    // switched on for the connection.
    EXPECT_EQ(failed.error().text(), "FOREIGN KEY constraint failed");
}

TEST_F(RecoveryStoreTest, DeletingRemovesEditsAndTheBaseTextAndMayRepeat)
{
    ASSERT_TRUE(database::store_recovery(db(), sample("doc")).has_value());
    ASSERT_TRUE(database::append_edit(db(), "doc", 1, {}).has_value());
    // The base text is a file named after the id, not a column, so deleting has to deal with the
    // folder as well as the tables. The temporary stream is closed at the end of the statement, so
    // the file is complete before the delete.
    std::ofstream(db().recovery_folder() / "doc") << "base";
    std::ofstream(scratch() / "outside") << "keep";
    ASSERT_TRUE(database::delete_recovery(db(), "doc").has_value());
    EXPECT_FALSE(std::filesystem::exists(db().recovery_folder() / "doc"));
    EXPECT_EQ(count("SELECT count(*) FROM edits"), 0);
    // Neither the row nor the file exists any more, and the call must still succeed.
    ASSERT_TRUE(database::delete_recovery(db(), "doc").has_value());
    // An id that would name a file outside the recovery folder touches no file.
    ASSERT_TRUE(database::delete_recovery(db(), "../../outside").has_value());
    EXPECT_TRUE(std::filesystem::exists(scratch() / "outside"));
}

TEST_F(RecoveryStoreTest, MetadataDefaultsAndOneUnreadableRowIsSkipped)
{
    // Kind and encoding are left out here and are expected to come back as Markdown and UTF-8.
    execute(R"(INSERT INTO recovery(id,metadata) VALUES('a','{"id":"a","path":null,"name":"untitled.md","bom":true,"eol":"LF"}'))");
    // Metadata may also be an array, read by position as id, path, name, bom, eol, kind. It may
    // end early, since encoding and edited are absent.
    execute(R"(INSERT INTO recovery(id,metadata) VALUES('b','["b","/b.md","b.md",false,"LF","text"]'))");
    // There is no default for eol, so this row cannot be read. The listing leaves it out and still
    // returns the other two.
    execute(R"(INSERT INTO recovery(id,metadata) VALUES('c','{"id":"c","path":null,"name":"c.md","bom":true}'))");
    ::testing::internal::CaptureStderr();
    auto const listed = database::list_recoveries(db()).value();
    auto const printed = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].kind, database::DocumentKind::Markdown);
    EXPECT_EQ(listed[0].encoding, "UTF-8");
    EXPECT_FALSE(listed[0].path.has_value());
    EXPECT_EQ(listed[1].kind, database::DocumentKind::Text);
    EXPECT_EQ(listed[1].path, std::optional<std::string>("/b.md"));
    EXPECT_NE(printed.find("missing field `eol`"), std::string::npos);
    // One line for the skipped row and none for the two rows that relied on defaults.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);

    // A kind of "rich" is refused and not turned into the default, and text after the closing
    // brace is refused as well.
    EXPECT_FALSE(database::recovery_from_json(R"({"id":"x","name":"n","bom":false,"eol":"LF","kind":"rich"})").has_value());
    EXPECT_FALSE(database::recovery_from_json(R"({"id":"x","name":"n","bom":false,"eol":"LF"} x)").has_value());
}

TEST_F(RecoveryStoreTest, StoredAuthorshipReadsBothFormsAndRequiresBothKeys)
{
    EXPECT_FALSE(database::load_recovery_authorship(db(), "doc").value().has_value());
    // Storing for an id without a recovery row succeeds but creates nothing, so authorship alone
    // never brings a recovery into being here.
    ASSERT_TRUE(database::store_recovery_authorship(db(), "doc", 3, { { 0, 1, 2 } }).has_value());
    EXPECT_EQ(count("SELECT count(*) FROM recovery"), 0);

    ASSERT_TRUE(database::store_recovery(db(), sample("doc")).has_value());
    EXPECT_FALSE(database::load_recovery_authorship(db(), "doc").value().has_value());
    // Unlike the per-path store, an empty span list is kept, because the revision stored beside it
    // still carries information.
    ASSERT_TRUE(database::store_recovery_authorship(db(), "doc", 3, {}).has_value());
    EXPECT_EQ(database::load_recovery_authorship(db(), "doc").value(), (std::optional<database::RecoveryAuthorship>({ 3, {} })));
    // The array form nests: revision 4 first, then the span list, whose spans are arrays
    // themselves.
    execute(R"(UPDATE recovery SET authorship='[4,[[0,1,2]]]')");
    EXPECT_EQ(database::load_recovery_authorship(db(), "doc").value(), (std::optional<database::RecoveryAuthorship>({ 4, { { 0, 1, 2 } } })));
    // A text without the spans is Invalid; it is not read as an empty list.
    execute(R"(UPDATE recovery SET authorship='{"revision":3}')");
    auto const missing = database::load_recovery_authorship(db(), "doc");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::Invalid);
}

}
}

/*
 * Keeps the version history of files in two tables: history_versions has one row per version, and
 * history_blobs holds compressed texts keyed by SHA-256, so versions with equal text can share a
 * blob. record_version chooses between leaving the newest version, rewriting it in place and
 * adding a row; the highest id of a path marks its newest version. Functions given a Database take
 * its lock, while helpers given a Connection work under their caller's lock. Rows are changed or
 * deleted before the blobs they stop using are removed.
 */
#include "database/history_store.h"

#include <chrono>

#include "database/blob_access.h"
#include "database/database.h"
#include "database/database_error.h"
#include "database/rows.h"
#include "database/stored_path.h"
#include "database/transaction.h"
#include "diff/characters.h"

namespace kavelu::database {

using history::Version;

namespace {

// The columns of a path's newest version that decide how the next recording is stored.
struct Newest {
    std::int64_t id;
    std::string hash;
    // Moves forward with each in-place update; the idle window is measured from here.
    std::int64_t at;
    // Set on insert and left alone by updates, so the span window limits how long one version can
    // keep growing.
    std::int64_t first_at;
    bool sealed;
};

// Newest means the highest id, not the latest time, so a clock set back does not change which
// version comes last.
Result<std::optional<Newest>> read_newest(Connection& connection, std::string_view path)
{
    auto statement = TRY(connection.prepare("SELECT id,hash,at,first_at,sealed FROM history_versions WHERE path=?1 ORDER BY id DESC LIMIT 1"));
    TRY(statement.bind_text(1, path));
    if (!TRY(statement.step()))
        return std::optional<Newest>();
    Newest newest;
    newest.id = TRY(statement.integer(0));
    newest.hash = TRY(statement.text(1));
    newest.at = TRY(statement.integer(2));
    newest.first_at = TRY(statement.integer(3));
    newest.sealed = TRY(statement.integer(4)) != 0;
    return std::optional<Newest>(std::move(newest));
}

// Closes a version to in-place updates; the next differing text for its path then gets a row of
// its own.
Result<void> seal_version(Connection& connection, std::int64_t id)
{
    auto statement = TRY(connection.prepare("UPDATE history_versions SET sealed=1 WHERE id=?1"));
    TRY(statement.bind_integer(1, id));
    return statement.run();
}

// Finds the version just before the given one on the same path. Ids are shared by all paths, so
// the neighbour is searched for and not computed as id - 1.
Result<std::optional<std::string>> hash_before(Connection& connection, std::string_view path, std::int64_t id)
{
    auto statement = TRY(connection.prepare("SELECT hash FROM history_versions WHERE path=?1 AND id<?2 ORDER BY id DESC LIMIT 1"));
    TRY(statement.bind_text(1, path));
    TRY(statement.bind_integer(2, id));
    if (!TRY(statement.step()))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.text(0)));
}

// Characters inserted and deleted between the earlier text and the new one; a
// missing earlier text counts nothing.
diff::ChangeCounts count_version_change(const std::optional<std::string>& earlier, std::string_view text)
{
    if (!earlier)
        return {};
    // record_version calls this with the lock and transaction held, so time spent comparing is
    // time other users of the database wait.
    auto const script = diff::diff_characters(*earlier, text, diff::Deadline::after(RecordDiffBudget));
    return diff::count_changes(script);
}

// OR IGNORE keeps the row already there when the hash is known, so recording an old text again
// adds no second blob.
Result<void> store_blob(Connection& connection, std::string_view hash, std::string_view text)
{
    auto const data = TRY(history::compress_text(text));
    auto statement = TRY(connection.prepare("INSERT OR IGNORE INTO history_blobs(hash,data,size) VALUES(?1,?2,?3)"));
    TRY(statement.bind_text(1, hash));
    TRY(statement.bind_blob(2, data));
    // The size column holds the uncompressed length in bytes, unlike length(data), which
    // history_stats sums.
    TRY(statement.bind_integer(3, static_cast<std::int64_t>(text.size())));
    return statement.run();
}

// Counts Unicode characters in UTF-8 by skipping continuation bytes, those of the form 10xxxxxx.
// For "é", bytes C3 A9, C3 counts and A9 does not, giving 1.
std::int64_t count_scalar_values(std::string_view text)
{
    std::int64_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// An absent hash means there is no version to compare with and passes through as no text, which
// count_version_change counts as no change.
Result<std::optional<std::string>> earlier_text(Connection& connection, const std::optional<std::string>& hash)
{
    if (!hash)
        return std::optional<std::string>();
    return history::load_blob_text(connection, *hash);
}

// Steps the statement to its end; the first row that cannot be read fails the whole call, so no
// partial list is returned.
Result<std::vector<Version>> collect_versions(Statement& statement)
{
    std::vector<Version> versions;
    while (TRY(statement.step()))
        versions.push_back(TRY(history::read_version_row(statement)));
    return versions;
}

// The tail must start with a space, as it is joined directly to the column list. Sharing that list
// keeps the column order the same for each query read by read_version_row.
std::string version_query(std::string_view tail) { return std::string("SELECT ") + history::VersionColumns + std::string(tail); }

}

Result<RecordOutcome> record_version(Database& database, std::string_view path_argument, std::string_view text, std::int64_t now, std::string_view cause,
    const std::optional<std::vector<Span>>& spans, std::int64_t idle_window, std::int64_t span_window)
{
    // A blob over the limit could never be read back, and every later recording
    // of the path compares against it: such a text is refused before anything is written.
    if (static_cast<std::int64_t>(text.size()) > history::RecordingLimit)
        return fail(Error::io("text of " + std::to_string(text.size()) + " bytes exceeds the history limit of " + std::to_string(history::RecordingLimit) + " bytes"));
    // Hashing needs no database, so it is done before the lock is taken.
    auto const hash = history::sha256_hex(text);
    auto const path = path_text(path_argument);
    bool const is_edit = cause == "edit";

    auto locked = database.lock();
    auto& connection = locked.connection();
    auto transaction = TRY(Transaction::begin(connection));
    // Read inside the transaction, so the choice below and the writes that follow rest on the same
    // state.
    auto const newest = TRY(read_newest(connection, path));

    // Only the newest version is compared. Going back to an older text is a change and is
    // recorded, though its blob may already be stored.
    if (newest && newest->hash == hash) {
        // An equal text with another cause, such as an explicit save point, still ends the run of
        // edits, so later edits cannot overwrite this version.
        if (!is_edit && !newest->sealed)
            TRY(seal_version(connection, newest->id));
        TRY(transaction.commit());
        return RecordOutcome { RecordOutcome::Kind::Unchanged, 0 };
    }

    // Differences are signed, so a clock that went backwards counts as inside.
    bool const update = is_edit && newest && !newest->sealed && now - newest->at < idle_window && now - newest->first_at < span_window;

    // An update is compared with the version before the one being rewritten, so its counts cover
    // the whole version and not just the last step. With "ab" before and "abc" growing to "abcd",
    // added is 2, not 1.
    std::optional<std::string> base_hash;
    if (update)
        base_hash = TRY(hash_before(connection, path, newest->id));
    else if (newest)
        base_hash = newest->hash;
    auto const base = TRY(earlier_text(connection, base_hash));
    auto const counts = count_version_change(base, text);

    // Stored before any row points at it; the shared transaction keeps both or neither.
    TRY(store_blob(connection, hash, text));
    auto const chars = count_scalar_values(text);
    // Missing and empty spans are both kept as no authorship, so version_authorship gives none for
    // either.
    std::optional<std::string> authorship;
    if (spans && !spans->empty())
        authorship = spans_to_json(*spans);

    // With an idle window of 60 and a span window of 300, a version with at=1000 and first_at=800
    // is updated at now=1050 (50 and 250), but at now=1110 the gap of 110 leads to a new row. The
    // cause, name and first_at stay as they were.
    if (update) {
        auto statement = TRY(connection.prepare("UPDATE history_versions SET hash=?2,at=?3,chars=?4,added=?5,removed=?6,authorship=?7 WHERE id=?1"));
        TRY(statement.bind_integer(1, newest->id));
        TRY(statement.bind_text(2, hash));
        TRY(statement.bind_integer(3, now));
        TRY(statement.bind_integer(4, chars));
        TRY(statement.bind_integer(5, static_cast<std::int64_t>(counts.added)));
        TRY(statement.bind_integer(6, static_cast<std::int64_t>(counts.removed)));
        TRY(statement.bind_optional_text(7, authorship));
        TRY(statement.run());
        // Must follow the UPDATE: until then this row itself still uses the old hash. Another
        // version with the same text keeps the blob in use.
        TRY(history::delete_blob_if_unused(connection, newest->hash));
        TRY(transaction.commit());
        return RecordOutcome { RecordOutcome::Kind::Updated, newest->id };
    }

    // Only the newest version may stay open, so the previous one is sealed before a newer row is
    // added.
    if (newest && !newest->sealed)
        TRY(seal_version(connection, newest->id));
    // Parameter 2 fills both at and first_at, so a new version starts both windows at the same
    // moment.
    auto statement = TRY(connection.prepare("INSERT INTO history_versions(path,at,first_at,cause,name,hash,chars,added,removed,authorship,sealed) VALUES(?1,?2,?2,?3,NULL,?4,?5,?6,?7,?8,?9)"));
    TRY(statement.bind_text(1, path));
    TRY(statement.bind_integer(2, now));
    TRY(statement.bind_text(3, cause));
    TRY(statement.bind_text(4, hash));
    TRY(statement.bind_integer(5, chars));
    TRY(statement.bind_integer(6, static_cast<std::int64_t>(counts.added)));
    TRY(statement.bind_integer(7, static_cast<std::int64_t>(counts.removed)));
    TRY(statement.bind_optional_text(8, authorship));
    // Only edits start open; a version with any other cause is sealed from birth and is never
    // extended by later edits.
    TRY(statement.bind_integer(9, is_edit ? 0 : 1));
    TRY(statement.run());
    // SQLite keeps this value per connection, so it is read before the lock is released and
    // another insert can replace it.
    auto const id = static_cast<std::int64_t>(connection.last_insert_rowid());
    TRY(transaction.commit());
    return RecordOutcome { RecordOutcome::Kind::Inserted, id };
}

// Newest first; a path without history gives an empty list, not an error.
Result<std::vector<Version>> list_versions(Database& database, std::string_view path)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare(version_query(" FROM history_versions WHERE path=?1 ORDER BY id DESC")));
    TRY(statement.bind_text(1, path_text(path)));
    return collect_versions(statement);
}

// Uses the same id order as read_newest, so it shows the version that the next recording is
// compared with.
Result<std::optional<Version>> latest_version(Database& database, std::string_view path)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare(version_query(" FROM history_versions WHERE path=?1 ORDER BY id DESC LIMIT 1")));
    TRY(statement.bind_text(1, path_text(path)));
    if (!TRY(statement.step()))
        return std::optional<Version>();
    return std::optional<Version>(TRY(history::read_version_row(statement)));
}

Result<std::optional<Version>> load_version(Database& database, std::int64_t id)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare(version_query(" FROM history_versions WHERE id=?1")));
    TRY(statement.bind_integer(1, id));
    if (!TRY(statement.step()))
        return std::optional<Version>();
    return std::optional<Version>(TRY(history::read_version_row(statement)));
}

Result<std::optional<std::string>> version_path(Database& database, std::int64_t id)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT path FROM history_versions WHERE id=?1"));
    TRY(statement.bind_integer(1, id));
    if (!TRY(statement.step()))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.text(0)));
}

// None covers both an unknown id and a version whose blob is absent; a caller that must tell them
// apart can ask version_path.
Result<std::optional<std::string>> version_text(Database& database, std::int64_t id)
{
    auto locked = database.lock();
    auto& connection = locked.connection();
    auto transaction = TRY(Transaction::begin(connection));
    std::optional<std::string> hash;
    {
        auto statement = TRY(connection.prepare("SELECT hash FROM history_versions WHERE id=?1"));
        TRY(statement.bind_integer(1, id));
        if (TRY(statement.step()))
            hash = TRY(statement.text(0));
    }
    if (!hash)
        return std::optional<std::string>();
    // Nothing is written: the transaction only gives the two reads one snapshot.
    return history::load_blob_text(connection, *hash);
}

// The inner block releases the lock before the JSON is parsed, which needs only the copied text.
// Text that does not parse is an error and is not reported as missing authorship.
Result<std::optional<std::vector<Span>>> version_authorship(Database& database, std::int64_t id)
{
    std::optional<std::string> text;
    {
        auto locked = database.lock();
        auto statement = TRY(locked->prepare("SELECT authorship FROM history_versions WHERE id=?1"));
        TRY(statement.bind_integer(1, id));
        if (!TRY(statement.step()))
            return std::optional<std::vector<Span>>();
        text = TRY(statement.optional_text(0));
    }
    if (!text)
        return std::optional<std::vector<Span>>();
    return std::optional<std::vector<Span>>(TRY(spans_from_json(*text)));
}

// An absent name clears the stored one, and the version then loses the protection that
// maintain_history gives to named versions.
Result<bool> set_version_name(Database& database, std::int64_t id, const std::optional<std::string>& name)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("UPDATE history_versions SET name=?2 WHERE id=?1"));
    TRY(statement.bind_integer(1, id));
    TRY(statement.bind_optional_text(2, name));
    TRY(statement.run());
    // SQLite counts matched rows even when the value stays the same, so false means that no
    // version has this id.
    return statement.changes() == 1;
}

// Affects only rows still open; the next differing edit of the path then inserts a version even
// when it falls within both windows.
Result<void> seal_versions(Database& database, std::string_view path)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("UPDATE history_versions SET sealed=1 WHERE path=?1 AND sealed=0"));
    TRY(statement.bind_text(1, path_text(path)));
    return statement.run();
}

// The inner query finds each path's highest id, so a hash met only in older versions does not
// match. If a path has X at id 1 and Y at id 3, asking for X leaves it out.
Result<std::vector<std::string>> paths_with_latest_hash(Database& database, std::string_view hash)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT path FROM history_versions AS v WHERE hash=?1 AND id=(SELECT max(id) FROM history_versions WHERE path=v.path)"));
    TRY(statement.bind_text(1, hash));
    return collect_text_column(statement);
}

// Versions already under the new path stay, and the two histories merge by id: 1 and 4 moved onto
// a path holding 2 are listed as 4, 2, 1.
Result<void> rename_history_path(Database& database, std::string_view old_path, std::string_view new_path)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("UPDATE history_versions SET path=?2 WHERE path=?1"));
    TRY(statement.bind_text(1, path_text(old_path)));
    TRY(statement.bind_text(2, path_text(new_path)));
    return statement.run();
}

Result<void> move_history_paths(Database& database, std::string_view from, std::string_view to)
{
    auto locked = database.lock();
    auto& connection = locked.connection();
    auto transaction = TRY(Transaction::begin(connection));
    // The paths are read to the end and the statement is closed before any update, so no cursor
    // walks the table while its paths change.
    std::vector<std::string> stored;
    {
        auto statement = TRY(connection.prepare("SELECT DISTINCT path FROM history_versions"));
        stored = TRY(collect_text_column(statement));
    }
    for (auto const& [old_path, new_path] : collect_history_paths(stored, path_text(from), path_text(to))) {
        auto statement = TRY(connection.prepare("UPDATE history_versions SET path=?2 WHERE path=?1"));
        TRY(statement.bind_text(1, old_path));
        TRY(statement.bind_text(2, new_path));
        TRY(statement.run());
    }
    return transaction.commit();
}

Result<void> delete_history_of_path(Database& database, std::string_view path)
{
    auto locked = database.lock();
    auto& connection = locked.connection();
    auto transaction = TRY(Transaction::begin(connection));
    {
        auto statement = TRY(connection.prepare("DELETE FROM history_versions WHERE path=?1"));
        TRY(statement.bind_text(1, path_text(path)));
        TRY(statement.run());
    }
    // Runs after the rows are gone, since a blob counts as unused only once no version refers to
    // it. Texts shared with other paths stay.
    TRY(history::collect_unused_blobs(connection));
    return transaction.commit();
}

Result<void> history_clear(Database& database)
{
    // One transaction, so a failure halfway keeps the versions and their texts together.
    auto locked = database.lock();
    auto& connection = locked.connection();
    auto transaction = TRY(Transaction::begin(connection));
    TRY(connection.execute("DELETE FROM history_versions; DELETE FROM history_blobs;"));
    return transaction.commit();
}

// Bytes come from the blob table, so a text shared by several versions is counted once.
Result<HistoryStats> history_stats(Database& database)
{
    auto locked = database.lock();
    HistoryStats stats;
    {
        auto statement = TRY(locked->prepare("SELECT count(DISTINCT path), count(*) FROM history_versions"));
        if (TRY(statement.step())) {
            stats.files = TRY(statement.integer(0));
            stats.versions = TRY(statement.integer(1));
        }
    }
    // sum gives NULL over an empty table; coalesce turns that into 0 so it can be read as an
    // integer.
    stats.bytes = TRY(locked->query_integer("SELECT coalesce(sum(length(data)),0) FROM history_blobs"));
    return stats;
}

// Leaves the text behind: the caller must collect unused blobs before it commits, as
// maintain_history does. An unknown id gives 0.
Result<std::int64_t> delete_version_row(Connection& connection, std::int64_t id)
{
    auto statement = TRY(connection.prepare("DELETE FROM history_versions WHERE id=?1"));
    TRY(statement.bind_integer(1, id));
    TRY(statement.run());
    return statement.changes();
}

}

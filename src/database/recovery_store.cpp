/*
 * Stores what is needed to bring back unsaved documents: a recovery row per document, its
 * authorship, and a journal of edits numbered by revision. The row must be stored before edits are
 * appended, since edits refer to it by foreign key. After a crash, list_recoveries gives the
 * documents, and the journal is read either strictly with load_edits or up to the first bad row
 * with load_readable_journal. drop_edits_after can then cut the journal back to a revision the
 * caller chooses.
 */
#include "database/recovery_store.h"

#include <cerrno>
#include <cstdio>

#include "database/database.h"
#include "database/database_error.h"
#include "database/rows.h"

namespace kavelu::database {

Result<void> store_recovery(Database& database, const Recovery& recovery)
{
    auto locked = database.lock();
    auto const metadata = TRY(recovery_to_json(recovery));
    // OR IGNORE makes a second call with the same id succeed without changing the stored metadata.
    auto statement = TRY(locked->prepare("INSERT OR IGNORE INTO recovery(id,metadata) VALUES(?1,?2)"));
    TRY(statement.bind_text(1, recovery.id));
    TRY(statement.bind_text(2, metadata));
    return statement.run();
}

Result<void> store_recovery_authorship(Database& database, std::string_view id, std::uint64_t revision, const std::vector<Span>& spans)
{
    auto locked = database.lock();
    auto const authorship = TRY(recovery_authorship_to_json({ revision, spans }));
    auto statement = TRY(locked->prepare("UPDATE recovery SET authorship=?2 WHERE id=?1"));
    TRY(statement.bind_text(1, id));
    TRY(statement.bind_text(2, authorship));
    return statement.run();
}

// A missing row and a NULL column both give an empty optional; stored text that cannot be parsed
// is a failure.
Result<std::optional<RecoveryAuthorship>> load_recovery_authorship(Database& database, std::string_view id)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT authorship FROM recovery WHERE id=?1"));
    TRY(statement.bind_text(1, id));
    if (!TRY(statement.step()))
        return std::optional<RecoveryAuthorship>();
    auto const text = TRY(statement.optional_text(0));
    if (!text)
        return std::optional<RecoveryAuthorship>();
    return std::optional<RecoveryAuthorship>(TRY(recovery_authorship_from_json(*text)));
}

// The base text is named by the id alone; an id that could name another place
// (a separator, "." or "..") never reaches the file system.
static bool is_plain_file_name(std::string_view id)
{
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

Result<void> delete_recovery(Database& database, std::string_view id)
{
    {
        auto locked = database.lock();
        // The edits are removed by ON DELETE CASCADE, which SQLite honours only on a connection
        // with foreign_keys switched on, as the schema batch does.
        auto statement = TRY(locked->prepare("DELETE FROM recovery WHERE id=?1"));
        TRY(statement.bind_text(1, id));
        TRY(statement.run());
    }
    // The row is already gone by now, so an id that names no plain file still counts as deleted,
    // and the disk is left alone.
    if (!is_plain_file_name(id))
        return {};
    auto const base = database.recovery_folder() / std::string(id);
    // ENOENT is accepted so that a deletion can be repeated, or finished after the file was
    // removed some other way.
    if (std::remove(base.c_str()) != 0 && errno != ENOENT)
        return fail(Error::io_from_errno(errno));
    return {};
}

Result<std::vector<Recovery>> list_recoveries(Database& database)
{
    struct Row {
        std::string metadata;
        std::optional<std::int64_t> edited;
    };
    std::vector<Row> rows;
    auto locked = database.lock();
    {
        // max(at) is NULL when there are no edits or none has a time, which leaves `edited` empty.
        auto statement = TRY(locked->prepare("SELECT metadata,(SELECT max(at) FROM edits WHERE edits.id=recovery.id) FROM recovery"));
        while (TRY(statement.step())) {
            Row row;
            row.metadata = TRY(statement.text(0));
            row.edited = TRY(statement.optional_integer(1));
            rows.push_back(std::move(row));
        }
    }
    std::vector<Recovery> recoveries;
    for (auto& row : rows) {
        auto recovery = recovery_from_json(row.metadata);
        if (!recovery) {
            // The query does not select the id, so the report goes out without one.
            report_skipped_row("recovery", "", recovery.error());
            continue;
        }
        // Replaces whatever `edited` the metadata held, even with nothing.
        recovery->edited = row.edited;
        recoveries.push_back(std::move(*recovery));
    }
    return recoveries;
}

Result<bool> append_edit(Database& database, std::string_view id, std::int64_t revision, const std::vector<Change>& changes)
{
    auto locked = database.lock();
    auto const text = TRY(changes_to_json(changes));
    // OR IGNORE covers the primary key (id, revision) but not the foreign key: an id without a
    // recovery row is a failure, not a false result.
    auto statement = TRY(locked->prepare("INSERT OR IGNORE INTO edits(id,revision,changes,at) VALUES(?1,?2,?3,unixepoch())"));
    TRY(statement.bind_text(1, id));
    TRY(statement.bind_integer(2, revision));
    TRY(statement.bind_text(3, text));
    TRY(statement.run());
    return statement.changes() == 1;
}

Result<std::vector<std::vector<Change>>> load_edits(Database& database, std::string_view id)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT changes FROM edits WHERE id=?1 ORDER BY revision"));
    TRY(statement.bind_text(1, id));
    auto const texts = TRY(collect_text_column(statement));
    std::vector<std::vector<Change>> edits;
    edits.reserve(texts.size());
    // One unreadable change list fails the whole load; load_readable_journal keeps the edits
    // before it.
    for (auto const& text : texts)
        edits.push_back(TRY(changes_from_json(text)));
    return edits;
}

Result<ReadableJournal> load_readable_journal(Database& database, std::string_view id)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT revision,changes FROM edits WHERE id=?1 ORDER BY revision"));
    TRY(statement.bind_text(1, id));
    ReadableJournal journal;
    while (TRY(statement.step())) {
        // Taken without TRY, so that a bad value cuts the journal here instead of failing the
        // call; a failing step() still does.
        auto revision = statement.optional_integer(0);
        auto text = statement.optional_text(1);
        // The first edit may have any revision, later ones must be exactly one higher: 4, 5, 7
        // yields edits 4 and 5 with `cut` set.
        bool follows = revision && *revision
            && (journal.edits.empty() || **revision == journal.edits.back().revision + 1);
        std::optional<std::vector<Change>> changes;
        if (follows && text && *text) {
            if (auto read = changes_from_json(**text))
                changes = std::move(*read);
        }
        // Reached for a gap, a NULL or unreadable column, and a change list that does not parse.
        // Later rows are not looked at, even readable ones, because they build on the lost edit.
        if (!changes) {
            journal.cut = true;
            break;
        }
        journal.edits.push_back({ **revision, std::move(*changes) });
    }
    return journal;
}

Result<void> drop_edits_after(Database& database, std::string_view id, std::int64_t revision)
{
    auto locked = database.lock();
    // The given revision itself stays: with 3, 4, 5 journaled and 4 passed, only 5 is deleted.
    auto statement = TRY(locked->prepare("DELETE FROM edits WHERE id=?1 AND revision>?2"));
    TRY(statement.bind_text(1, id));
    TRY(statement.bind_integer(2, revision));
    return statement.run();
}

Result<std::optional<std::int64_t>> last_edit_revision(Database& database, std::string_view id)
{
    auto locked = database.lock();
    auto statement = TRY(locked->prepare("SELECT max(revision) FROM edits WHERE id=?1"));
    TRY(statement.bind_text(1, id));
    if (!TRY(statement.step()))
        return std::optional<std::int64_t>();
    // max() returns a row even for an empty journal, holding NULL, so "no edits" arrives here as
    // an empty optional.
    auto const revision = TRY(statement.optional_integer(0));
    if (revision && *revision < 0)
        return fail(database_error("Integral value out of range at index: 0 (" + std::to_string(*revision) + ")"));
    return revision;
}

Result<void> clear_edits(Database& database, std::string_view id)
{
    auto locked = database.lock();
    // The recovery row and its authorship stay; only the journal is emptied.
    auto statement = TRY(locked->prepare("DELETE FROM edits WHERE id=?1"));
    TRY(statement.bind_text(1, id));
    return statement.run();
}

}

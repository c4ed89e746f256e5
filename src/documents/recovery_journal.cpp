/*
 * Keeps on disk what is needed to rebuild a document's text after a crash. A journal is a base
 * text file in the recovery folder, a recovery row, and one database row per edit; a `.pending`
 * file beside the base may hold changes not yet made. `keep_journal` is the way in for edits: it
 * starts a journal where there is none and appends through `journal_edit`, which falls back on
 * `restart_journal`. `journaled` follows the recovery row, and `recovery_off` notes whether the
 * latest try failed. `end_journal` takes everything away again.
 */
#include "documents/recovery_journal.h"

#include <cerrno>
#include <charconv>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/utf8.h"
#include "database/change_json.h"
#include "database/recovery_store.h"
#include "database/transaction.h"
#include "filesystem/file_writer.h"
#include "filesystem/paths.h"
#include "filesystem/read_document_file.h"

namespace kavelu::filesystem {

std::string base_text_path(const database::Database& database, const std::string& id)
{
    return (database.recovery_folder() / id).string();
}

Result<text::Rope> read_base_text(const database::Database& database, const std::string& id)
{
    auto path = base_text_path(database, id);
    std::ifstream file(path, std::ios::binary);
    // The stream need not set errno, so a failure without one is answered as a missing file.
    if (!file)
        return fail(Error::io_from_errno(errno ? errno : ENOENT));
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal here; only `bad` tells of a read that broke off.
    if (file.bad())
        return fail(Error::io_from_errno(errno ? errno : EIO));
    if (!text::is_valid_utf8(bytes))
        return fail(not_text_error(path));
    return text::Rope(bytes);
}

namespace {

// Any kind other than Text is stored as Markdown.
database::DocumentKind recovery_kind(DocumentKind kind)
{
    return kind == DocumentKind::Text ? database::DocumentKind::Text : database::DocumentKind::Markdown;
}

Result<void> write_base_text(const Document& document, database::Database& database)
{
    // The format is fixed, whatever line ends and encoding the document's own file has;
    // `start_journal` stores those in the recovery row instead.
    TRY(write_text_file(base_text_path(database, document.id), document.text, false, "LF", "UTF-8"));
    return {};
}

// Works on the connection it is given and takes no lock, so both inserts of `restart_journal` fall
// inside that function's transaction.
Result<void> insert_edit_row(database::Connection& connection, const std::string& id, std::int64_t revision,
                             const std::vector<records::Change>& changes)
{
    auto text = TRY(database::changes_to_json(changes));
    auto statement = TRY(connection.prepare("INSERT INTO edits(id,revision,changes,at) VALUES(?1,?2,?3,unixepoch())"));
    TRY(statement.bind_text(1, id));
    TRY(statement.bind_integer(2, revision));
    TRY(statement.bind_text(3, text));
    return statement.run();
}

// The base text stays; the new journal's first row turns it into the current text.
Result<void> restart_journal(Document& document, database::Database& database, std::uint64_t revision,
                             const std::vector<records::Change>& changes)
{
    auto base = read_base_text(database, document.id);
    if (!base) {
        // Without a base text the old journal cannot be replayed anyway.
        TRY(write_base_text(document, database));
        base = document.text;
    }
    // One change that replaces the whole base, measured in UTF-16 units. With base "abc", current
    // text "abXc" and an edit to revision 8, row 7 replaces 0 to 3 with "abXc" and row 8 holds the
    // edit.
    std::vector<records::Change> rebuild { { 0, static_cast<std::size_t>(base->utf16_length()), document.text.to_string() } };
    auto locked = database.lock();
    // The delete and both inserts stand or fall together; without the transaction, a crash after
    // the delete would leave a base text with no edits.
    auto transaction = TRY(database::Transaction::begin(locked.connection()));
    {
        auto statement = TRY(locked->prepare("DELETE FROM edits WHERE id=?1"));
        TRY(statement.bind_text(1, document.id));
        TRY(statement.run());
    }
    TRY(insert_edit_row(locked.connection(), document.id, static_cast<std::int64_t>(revision - 1), rebuild));
    TRY(insert_edit_row(locked.connection(), document.id, static_cast<std::int64_t>(revision), changes));
    return transaction.commit();
}

}

Result<void> start_journal(Document& document, database::Database& database)
{
    // The base text goes first, so a stored recovery row has a base to replay onto. If the row
    // then fails, `journaled` stays as it was and a later edit starts over.
    TRY(write_base_text(document, database));
    database::Recovery recovery;
    recovery.id = document.id;
    recovery.path = document.path;
    recovery.name = document_name(document.path);
    recovery.bom = document.bom;
    recovery.eol = document.eol;
    recovery.kind = recovery_kind(document.kind);
    recovery.encoding = document.encoding;
    if (document.path)
        recovery.digest = document.digest;
    // A journal begun again for a recovered document still leads back to its file.
    if (!document.path && document.recovered_from) {
        recovery.path = document.recovered_from->path;
        recovery.digest = document.recovered_from->digest;
    }
    TRY(database::store_recovery(database, recovery));
    document.journaled = true;
    return {};
}

Result<void> journal_edit(Document& document, database::Database& database, std::uint64_t revision,
                          const std::vector<records::Change>& changes)
{
    // The revision column holds a signed 64-bit integer, so a larger revision is refused before
    // the cast could turn it negative.
    if (revision > static_cast<std::uint64_t>(INT64_MAX))
        return fail(Error::revision());
    // True means the row was added. False means this revision has a row already, and the journal
    // is begun again.
    if (TRY(database::append_edit(database, document.id, static_cast<std::int64_t>(revision), changes)))
        return {};
    return restart_journal(document, database, revision, changes);
}

void keep_journal(Document& document, database::Database& database, std::uint64_t revision,
                  const std::vector<records::Change>& changes)
{
    // The steps run in a lambda so that TRY leaves only the lambda; whatever fails, the lines
    // below still note it and the caller's edit goes on.
    auto journaled = [&]() -> Result<void> {
        // A journal that missed an edit is ended and begun again from the text as it
        // is now: each try costs one statement while the data folder stays full, and
        // the base text is written whole only once there is room.
        if (document.recovery_off && document.journaled)
            TRY(end_journal(document, database));
        // Also reached right after `end_journal` above has cleared the flag, which is how a fresh
        // journal begins within the same edit.
        if (!document.journaled)
            TRY(start_journal(document, database));
        return journal_edit(document, database, revision, changes);
    }();
    // Only the first failure in a row is printed: while `recovery_off` is still set from the last
    // try, further ones stay quiet.
    if (!journaled && !document.recovery_off)
        std::fprintf(stderr, "Recovery journal of %s: %s\n", document.id.c_str(), display_error(journaled.error()).c_str());
    document.recovery_off = !journaled;
}

namespace {

constexpr std::string_view PendingSuffix = ".pending";

std::string pending_name(const std::string& id) { return id + std::string(PendingSuffix); }

}

void keep_pending_edit(Document& document, database::Database& database, const std::vector<records::Change>& changes)
{
    auto kept = [&]() -> Result<void> {
        // Pending changes are replayed on top of a journal, so one has to exist before they are
        // worth keeping.
        if (!document.journaled)
            TRY(start_journal(document, database));
        // The revision first, on a line of its own, then the changes as an edit row holds them.
        std::string bytes = std::to_string(document.revision) + "\n" + TRY(database::changes_to_json(changes));
        return write_file_atomically(database.recovery_folder().string(), pending_name(document.id), bytes);
    }();
    if (!kept && !document.recovery_off)
        std::fprintf(stderr, "Recovery journal of %s: %s\n", document.id.c_str(), display_error(kept.error()).c_str());
    document.recovery_off = !kept;
}

// The result of `unlink` is ignored, since having no pending file is the usual case.
void drop_pending_edit(const database::Database& database, const std::string& id)
{
    auto path = database.recovery_folder() / pending_name(id);
    ::unlink(path.c_str());
}

Result<std::optional<PendingEdit>> read_pending_edit(const database::Database& database, const std::string& id)
{
    auto path = database.recovery_folder() / pending_name(id);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::optional<PendingEdit>();
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto line = bytes.find('\n');
    PendingEdit pending;
    // For "12" and a line break, parsing must stop exactly at the break, so "12x" is refused.
    // Without a break the range is empty and `npos` is tested first, before `line` is used as an
    // offset.
    auto [end, error] = std::from_chars(bytes.data(), bytes.data() + (line == std::string::npos ? 0 : line), pending.revision);
    if (line == std::string::npos || error != std::errc() || end != bytes.data() + line)
        return fail(Error::invalid("the pending changes of " + id + " cannot be read"));
    pending.changes = TRY(database::changes_from_json(std::string_view(bytes).substr(line + 1)));
    return std::optional(std::move(pending));
}

Result<void> end_journal(Document& document, database::Database& database)
{
    // The pending changes go first, so they cannot outlive the journal they were made against.
    drop_pending_edit(database, document.id);
    auto deleted = database::delete_recovery(database, document.id);
    // Only the base text's removal answers `Io`; by then the row is gone.
    if (deleted || deleted.error().kind() == ErrorKind::Io)
        document.journaled = false;
    return deleted;
}

}

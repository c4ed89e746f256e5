#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/database.h"
#include "documents/document.h"
#include "records/edit_records.h"
#include "text/rope.h"

namespace kavelu::filesystem {

/// Where a document's base text lives: the recovery folder joined with its id.
std::string base_text_path(const database::Database& database, const std::string& id);

/// Reads a base text back as the exact bytes it was written from: no line-end change,
/// no byte-order mark taken off, so journaled offsets land where they were measured.
Result<text::Rope> read_base_text(const database::Database& database, const std::string& id);

/// Starts a document's journal from its current text: the base text, then the
/// recovery row; `journaled` is set once the row is stored.
Result<void> start_journal(Document& document, database::Database& database);

/// Appends the edit that takes the document to `revision`. When that revision is
/// journaled already, the journal is begun afresh from the current text in one
/// transaction (the old journal's rows go, a row rebuilding the current text from
/// the base and the edit's row come), so a crash at any moment replays either the old
/// journal or the new one, each onto the base it was made for.
Result<void> journal_edit(Document& document, database::Database& database, std::uint64_t revision,
                          const std::vector<records::Change>& changes);

/// Journals the edit that takes the document to `revision`, starting the journal when
/// there is none; the edit goes ahead whatever happens here. When the journal cannot
/// be written (the data folder full or not writable) the document notes
/// `recovery_off`, one line goes to standard error, and the next edit that can be
/// journaled begins it afresh from the text it then has, so the journal never skips
/// an edit.
void keep_journal(Document& document, database::Database& database, std::uint64_t revision,
                  const std::vector<records::Change>& changes);

/// Keeps changes that the page holds and has not sent as an edit yet (a view's keys
/// waiting for their pause), made against the document's current revision, for the
/// journal alone: the text does not change. The file beside the base text is replaced
/// whole by each newer one and let go by the next edit, so a crash brings back keys
/// typed moments before it. Failures are noted as `keep_journal` notes them.
void keep_pending_edit(Document& document, database::Database& database, const std::vector<records::Change>& changes);

/// Lets go of the pending changes kept for the document, if any.
void drop_pending_edit(const database::Database& database, const std::string& id);

/// The pending changes kept for a journal: the revision they were made against and
/// the changes; none when there are none; `Invalid` when they cannot be read.
struct PendingEdit {
    std::uint64_t revision = 0;
    std::vector<records::Change> changes;
};
Result<std::optional<PendingEdit>> read_pending_edit(const database::Database& database, const std::string& id);

/// Ends the journal (row, edits, base text). `journaled` follows the row: when only
/// the base text could not be deleted the row is gone, the flag is cleared, and the
/// next edit writes the base text anew; the failure is still answered.
Result<void> end_journal(Document& document, database::Database& database);

}

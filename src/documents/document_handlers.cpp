#include "documents/document_handlers.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <mutex>
#include <sys/stat.h>

#include "database/authorship_store.h"
#include "database/database.h"
#include "database/recent_files.h"
#include "database/recovery_store.h"
#include "documents/open_documents.h"
#include "documents/recording.h"
#include "documents/recovered_file.h"
#include "documents/recovery_journal.h"
#include "documents/watches.h"
#include "filesystem/conflict_log.h"
#include "filesystem/file_writer.h"
#include "filesystem/paths.h"

namespace kavelu::filesystem {

namespace {

void load_document_authorship(Document& document, database::Database& database)
{
    if (!document.path || !document.digest)
        return;
    auto stored = database::load_authorship(database, *document.path);
    if (!stored || !*stored)
        return;
    if ((*stored)->digest != *document.digest) {
        (void)database::delete_authorship(database, *document.path);
        document.authorship_cleared = true;
        return;
    }
    AuthorshipSpans spans;
    spans.revision = document.revision;
    for (const auto& span : sanitize_spans(document.text, (*stored)->spans))
        spans.spans.push_back({ span.from, span.to, span.at });
    document.spans = std::move(spans);
}

DocumentHandle make_handle(Document document)
{
    auto handle = std::make_shared<OpenDocument>();
    handle->document = std::move(document);
    return handle;
}

Error open_failure(const std::string& path, const Error& cause)
{
    return Error::localized(LocalizedMessage("backend.ioFailure")
                                .message_with_label("operation", "ui.openFile")
                                .message_with_str("path", path)
                                .message_with_str("detail", cause.text()));
}

Error log_reconcile(Engine& engine, const std::string& target, std::string_view moment,
                    const std::optional<FileStamp>& expected, std::string_view reason)
{
    std::optional<FileStamp> found;
    if (auto stamp = file_stamp(target))
        found = std::move(*stamp);
    std::string line = "Save conflict " + std::string(moment) + " for " + target + ": expected " + stamp_text(expected)
        + ", found " + stamp_text(found) + "; " + std::string(reason);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (engine.database)
        append_conflict_log(engine.database->conflicts_log().string(), line);
    return Error::conflict();
}

// The system's error number at the end of an `Io` error's text ("… (os error 28)").
int os_error_of(const std::string& text)
{
    static constexpr std::string_view Marker = "(os error ";
    auto at = text.rfind(Marker);
    if (at == std::string::npos)
        return 0;
    int number = 0;
    auto begin = text.data() + at + Marker.size();
    std::from_chars(begin, text.data() + text.size(), number);
    return number;
}

// A save the system refused says which file and what the writer can do about it.
Error save_failure(const std::string& target, const Error& error)
{
    if (error.kind() != ErrorKind::Io)
        return error;
    int os = os_error_of(error.text());
    const char* advice = os == EACCES || os == EPERM || os == EROFS ? "ui.adviceNoPermission"
        : os == ENOSPC || os == EDQUOT                               ? "ui.adviceDiskFull"
                                                                     : "ui.adviceSaveElsewhere";
    return Error::localized(LocalizedMessage("backend.saveFailed")
                                .message_with_path(target)
                                .message_with_str("detail", error.text())
                                .message_with_label("advice", advice));
}

std::vector<records::Span> to_records(const std::vector<AuthorshipSpan>& spans)
{
    std::vector<records::Span> out;
    for (const auto& span : spans)
        out.push_back({ static_cast<std::size_t>(span.from), static_cast<std::size_t>(span.to), span.at });
    return out;
}

void store_saved_authorship(Document& document, database::Database& database, const std::string& target)
{
    if (!document.digest || !document.spans)
        return;
    if (document.spans->revision == document.revision)
        (void)database::store_authorship(database, target, *document.digest, to_records(document.spans->spans));
    else
        (void)database::delete_authorship(database, target);
}

// The save under the document's lock, and the history version it calls for.
Result<DocumentInfo> save_and_record(OpenDocument& open, Engine& engine, const std::optional<std::string>& path)
{
    std::lock_guard lock(open.lock);
    Document& document = open.document;
    bool version_due = path.has_value() || document.revision != document.saved_revision;
    auto info = TRY(save_document(document, engine, path));
    // A version that cannot be kept is told with the save, which stands.
    if (version_due && !history::record_history(engine, document, "edit"))
        info.recovery_off = true;
    return info;
}

}

Result<DocumentInfo> handle_open(Engine& engine, const std::optional<std::string>& path)
{
    std::lock_guard file_lock(engine.file_lock);
    auto* database = TRY(engine_database(engine));
    std::optional<std::string> resolved;
    if (path) {
        auto found = resolve_path(*path);
        if (!found)
            return fail(open_failure(*path, found.error()));
        resolved = std::move(*found);
        if (auto open = find_open_path(engine, *resolved, nullptr)) {
            std::lock_guard lock(open->lock);
            return document_info(open->document);
        }
    }
    Document document = TRY(load_document(resolved));
    load_document_authorship(document, *database);
    if (resolved)
        TRY(database::record_recent(*database, *resolved, database::RecentFileKind, engine.shell_recent.get()));
    history::record_open_version(engine, document);
    DocumentInfo info = document_info(document);
    enter_document(engine, make_handle(std::move(document)));
    refresh_watches(engine);
    return info;
}

Result<DocumentInfo> handle_open_untitled(Engine& engine, const std::string& text)
{
    Document document = TRY(load_document(std::nullopt));
    document.text = text::Rope(text);
    DocumentInfo info = document_info(document);
    enter_document(engine, make_handle(std::move(document)));
    return info;
}

Result<DocumentInfo> handle_recover(Engine& engine, const std::string& id)
{
    if (auto open = find_document(engine, id)) {
        std::lock_guard lock((*open)->lock);
        return document_info((*open)->document);
    }
    auto* database = TRY(engine_database(engine));
    auto recoveries = TRY(database::list_recoveries(*database));
    auto record = std::find_if(recoveries.begin(), recoveries.end(), [&](const auto& r) { return r.id == id; });
    if (record == recoveries.end())
        return fail(localized_error("backend.recoveryMissing"));
    text::Rope text = TRY(read_base_text(*database, id));
    // A journal whose end was cut short (a row that cannot be read, a revision
    // skipped, a change that no longer fits the text) gives back every edit before
    // the damage; the rows after it are let go, so that the next edit follows on.
    auto journal = TRY(database::load_readable_journal(*database, id));
    std::uint64_t revision = 0;
    bool cut = journal.cut;
    for (const auto& edit : journal.edits) {
        if (!apply_changes(text, edit.changes)) {
            cut = true;
            break;
        }
        revision = static_cast<std::uint64_t>(edit.revision);
    }
    // Rows that cannot be let go (the database full) never stand in the recovery's
    // way: the next edit then begins the journal afresh instead of following them.
    bool unjournaled = cut && !database::drop_edits_after(*database, id, static_cast<std::int64_t>(revision));
    // Keys the page had not sent as an edit yet follow the last edit they were made
    // against; they become an edit of the journal, which goes on from them.
    if (!cut) {
        auto pending = read_pending_edit(*database, id);
        if (!pending) {
            cut = true;
        } else if (*pending && (*pending)->revision == revision) {
            if (!apply_changes(text, (*pending)->changes)) {
                cut = true;
            } else {
                ++revision;
                // Not journaled, the next edit begins the journal afresh from this text.
                auto appended = database::append_edit(*database, id, static_cast<std::int64_t>(revision), (*pending)->changes);
                unjournaled = !appended || !*appended;
            }
        }
    }
    if (!unjournaled)
        drop_pending_edit(*database, id);

    Document document = TRY(load_document(std::nullopt));
    document.id = id;
    document.text = std::move(text);
    document.encoding = record->encoding;
    document.bom = record->bom;
    document.eol = record->eol;
    document.kind = record->kind == database::DocumentKind::Text ? DocumentKind::Text : DocumentKind::Markdown;
    document.revision = revision;
    document.saved_revision = std::numeric_limits<std::uint64_t>::max();
    document.journaled = true;
    document.unread_changes = cut;
    document.recovery_off = unjournaled;
    // The file stays untouched until the writer saves there; the document only knows
    // where its text belongs.
    if (record->path)
        document.recovered_from = RecoveredFile { *record->path, record->digest };
    if (auto stored = database::load_recovery_authorship(*database, id); stored && *stored && (*stored)->revision == revision) {
        AuthorshipSpans spans;
        spans.revision = revision;
        for (const auto& span : sanitize_spans(document.text, (*stored)->spans))
            spans.spans.push_back({ span.from, span.to, span.at });
        document.spans = std::move(spans);
    }
    DocumentInfo info = document_info(document);
    // Told once, with the recovery itself.
    document.unread_changes = false;
    enter_document(engine, make_handle(std::move(document)));
    return info;
}

bool disk_matches_digest(Document& document, const std::string& path)
{
    auto current = file_stamp(path);
    if (!current)
        return false;
    if (document.stamp && *current == *document.stamp)
        return true;
    if (document.mismatch_stamp && *current == *document.mismatch_stamp)
        return false;
    if (!document.digest)
        return false;
    auto digest = file_digest(path);
    if (!digest || !*digest)
        return false;
    if (**digest == *document.digest) {
        document.stamp = std::move(*current);
        document.mismatch_stamp.reset();
        return true;
    }
    document.mismatch_stamp = std::move(*current);
    return false;
}

Result<DocumentInfo> save_document(Document& document, Engine& engine, const std::optional<std::string>& path)
{
    auto* database = TRY(engine_database(engine));
    if (!path && !document.path)
        return fail(localized_error("backend.saveFirst"));
    // A save to the document's own name goes to that name as it stands, never through
    // a link another program has put there since: the name then leads to another
    // file, which the disk check below sees as a change on disk, and a write replaces
    // the name itself, never the file the link leads to.
    bool own_name = !path || (document.path && *path == *document.path);
    std::string target = own_name ? *document.path : TRY(resolve_target_path(*path));
    // A recovered document saved to the file it came from is saved as that file's own
    // document: a file that changed since the journal began is a conflict, never
    // overwritten. Until a save there succeeds it stays without a path.
    if (!document.path && document.recovered_from && same_path(document.recovered_from->path, target)) {
        auto recovered = attach_recovered_file(document);
        auto saved = save_document(document, engine, target);
        // A failure after the file was written (the journal's end, the recent list)
        // leaves the document with the file it is now in.
        if (!saved && document.saved_revision != document.revision)
            detach_recovered_file(document, std::move(*recovered));
        return saved;
    }
    bool same = document.path && same_path(*document.path, target);
    struct stat info;
    bool missing = path && same && ::stat(target.c_str(), &info) != 0;
    bool checked = same && !missing;
    if (checked) {
        // Nothing is there any more to reload: the writer is told so, and saving to the
        // same name again (with the path given) puts the document back.
        struct stat link;
        if (!path && ::stat(target.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR) && ::lstat(target.c_str(), &link) != 0)
            return fail(Error::localized(LocalizedMessage("backend.fileDeleted").message_with_path(target)));
        if (!disk_matches_digest(document, target))
            return fail(log_reconcile(engine, target, "on reconciling", document.stamp,
                                      document.digest ? "the bytes differ" : "no digest to compare"));
        if (document.revision == document.saved_revision)
            return document_info(document);
    }
    DiskExpectation expectation;
    expectation.log = database->conflicts_log().string();
    if (same && !missing) {
        expectation.stamp = document.stamp;
        expectation.digest = document.digest;
    } else if (!missing) {
        if (auto stamp = file_stamp(target))
            expectation.stamp = std::move(*stamp);
    }
    auto written = write_document_file(target, document.text, document.bom, document.eol, document.encoding, expectation);
    if (!written && written.error().kind() == ErrorKind::Conflict && checked) {
        if (!disk_matches_digest(document, target))
            return fail(log_reconcile(engine, target, "on reconciling again", document.stamp,
                                      "the bytes differ, or there is no digest to compare"));
        expectation.stamp = document.stamp;
        expectation.digest = document.digest;
        written = write_document_file(target, document.text, document.bom, document.eol, document.encoding, expectation);
    }
    if (!written)
        return fail(save_failure(target, written.error()));
    document.digest = std::move(*written);
    document.stamp = TRY(file_stamp(target));
    document.mismatch_stamp.reset();
    store_saved_authorship(document, *database, target);
    document.path = target;
    document.saved_revision = document.revision;
    // The file is saved: what the data folder keeps of it (the journal's end, the recent
    // list) never turns that into a failure. A journal left behind still replays to the
    // text just saved; the reply tells the page that recovery is off meanwhile.
    auto ended = end_journal(document, *database);
    auto recent = database::record_recent(*database, target, database::RecentFileKind, engine.shell_recent.get());
    for (const Error* failure : { ended ? nullptr : &ended.error(), recent ? nullptr : &recent.error() }) {
        if (failure)
            std::fprintf(stderr, "After saving %s: %s\n", target.c_str(), display_error(*failure).c_str());
    }
    document.recovery_off = !ended || !recent;
    return document_info(document);
}

Result<DocumentInfo> handle_save(Engine& engine, const std::string& label, const std::string& id,
                                 const std::optional<std::string>& path)
{
    std::lock_guard file_lock(engine.file_lock);
    if (path)
        TRY(check_not_open_elsewhere(engine, id, label, *path));
    auto handle = TRY(find_document(engine, id));
    auto info = TRY(save_and_record(*handle, engine, path));
    refresh_watches(engine);
    return info;
}

Result<DocumentInfo> handle_edit(Engine& engine, const std::string& id, std::uint64_t revision,
                                 const std::vector<records::Change>& changes,
                                 const std::optional<std::vector<records::Span>>& authorship)
{
    auto handle = TRY(find_document(engine, id));
    auto* database = TRY(engine_database(engine));
    std::lock_guard lock(handle->lock);
    auto info = TRY(apply_edit(handle->document, *database, revision, changes));
    if (authorship)
        store_edit_authorship(handle->document, *database, *authorship);
    engine.edit_activity->store(true);
    return info;
}

Result<DocumentInfo> handle_pending_edit(Engine& engine, const std::string& id, std::uint64_t revision,
                                         const std::vector<records::Change>& changes)
{
    auto handle = TRY(find_document(engine, id));
    auto* database = TRY(engine_database(engine));
    std::lock_guard lock(handle->lock);
    Document& document = handle->document;
    if (revision != document.revision)
        return fail(Error::revision());
    TRY(validate_changes(document.text, changes));
    keep_pending_edit(document, *database, changes);
    return document_info(document);
}

Result<Chunk> handle_chunk(Engine& engine, const std::string& id, std::uint64_t from, std::uint64_t length)
{
    auto handle = TRY(find_document(engine, id));
    std::lock_guard lock(handle->lock);
    return read_chunk(handle->document.text, handle->document.revision, from, length);
}

Result<AuthorshipReply> handle_authorship(Engine& engine, const std::string& id)
{
    auto handle = TRY(find_document(engine, id));
    std::lock_guard lock(handle->lock);
    Document& document = handle->document;
    AuthorshipReply reply;
    if (document.spans && document.spans->revision == document.revision)
        reply.ranges = document.spans->spans;
    reply.cleared = document.authorship_cleared;
    document.authorship_cleared = false;
    return reply;
}

Result<void> handle_close(Engine& engine, const std::string& id, bool discard)
{
    auto handle = TRY(find_document(engine, id));
    auto* database = TRY(engine_database(engine));
    {
        std::lock_guard lock(handle->lock);
        Document& document = handle->document;
        if (!discard && document.revision != document.saved_revision)
            return fail(localized_error("backend.documentSaved"));
        // A journal that cannot be ended stays to be offered at the next start; the
        // writer can still close the document.
        if (auto ended = end_journal(document, *database); !ended)
            std::fprintf(stderr, "Closing %s: %s\n", document.id.c_str(), display_error(ended.error()).c_str());
        history::closing(engine, document, discard);
    }
    remove_document(engine, id);
    engine.session.with([&](session::SessionState& state) { session::release_document(state, id); });
    refresh_watches(engine);
    return {};
}

}

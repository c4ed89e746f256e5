/*
 * Settles a document whose file differs on disk: it can show the difference, take the disk's text
 * or keep the editor's. Taking the disk's text runs in steps: `prepare_disk` loads it into a
 * snapshot and returns a token, `disk_chunk` reads from that snapshot, and `adopt_disk` swaps it
 * into the open document if token and revision still match. `keep_mine` writes the editor's text
 * over the file and consumes the snapshot. `engine.disk_snapshots` holds at most one snapshot per
 * document id, and comparing file status tokens shows when the file changed during the work.
 */
#include "conflicts/disk_changes.h"

#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "base/utf8.h"
#include "conflicts/file_status.h"
#include "diff/unified.h"
#include "documents/document_handlers.h"
#include "documents/open_documents.h"
#include "documents/recording.h"
#include "documents/recovered_file.h"
#include "documents/recovery_journal.h"
#include "engine.h"
#include "filesystem/file_stamp.h"
#include "filesystem/file_writer.h"
#include "filesystem/read_document_file.h"
#include "filesystem/unique_ids.h"

namespace kavelu::conflicts {

using filesystem::Document;

namespace {

Error review_limit()
{
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_label("subject", "ui.diff").message_with_str("limit", "20 MiB"));
}

// Copies the document under its lock, so the callers can read files without holding it. The copy
// may fall behind the open document, which is why its revision travels with the result.
Document copy_of(const filesystem::DocumentHandle& handle)
{
    std::lock_guard lock(handle->lock);
    return handle->document;
}

bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}

// Builds a sibling path with a fresh id in its name: `/a/notes.txt` with label `mine` gives
// `/a/notes.conflict-mine-<id>.txt`. Only the last dot counts, so `x.tar.gz` keeps `gz`, and a
// name without an extension gets `md`. A bare file name with no parent folder is refused.
Result<std::string> conflict_copy_path(const std::string& path, const std::string& label)
{
    std::filesystem::path const file(path);
    std::string const name = text::utf8_lossy(file.filename().string());
    // A leading dot begins no extension: ".notes" is all name.
    std::size_t const dot = name.rfind('.');
    bool const has_extension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    std::string const stem = has_extension ? name.substr(0, dot) : name;
    std::string const extension = has_extension ? name.substr(dot + 1) : "md";
    if (!file.has_parent_path())
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path")));
    auto const copy = file.parent_path() / (stem + ".conflict-" + label + "-" + filesystem::new_document_id() + "." + extension);
    return copy.string();
}

Result<ConflictReview> review_conflict(Engine& engine, const std::string& id)
{
    auto handle = TRY(filesystem::find_document(engine, id));
    Document copy = copy_of(handle);
    auto const first = file_status(copy);
    if (first.state == "unavailable")
        return fail(first.message ? *first.message : localized_error("ui.errorIo"));
    std::string const editor_text = copy.text.to_string();
    if (editor_text.size() > ReviewLimit)
        return fail(review_limit());
    std::string disk_text;
    auto const path = filesystem::disk_path(copy);
    // With no file on disk, `disk_text` stays empty and the editor's text is compared with
    // nothing. The size is tested before reading, so an oversized file is not loaded.
    if (path && exists(*path)) {
        auto const stamp = TRY(filesystem::file_stamp(*path));
        if (stamp.size > ReviewLimit)
            return fail(review_limit());
        disk_text = TRY(filesystem::read_document_file(*path)).text.to_string();
    }
    // The status is taken again after the read; a different token means the file changed
    // meanwhile, and the diff would not belong to the token returned with it.
    if (file_status(copy).token != first.token)
        return fail(Error::conflict());
    auto difference = diff::unified_diff_text(disk_text, editor_text);
    return ConflictReview { copy.revision, first.token, std::move(difference.diff), difference.truncated };
}

Result<PreparedDisk> prepare_disk(Engine& engine, const std::string& id, std::uint64_t revision,
                                  const std::optional<std::string>& expected)
{
    auto handle = TRY(filesystem::find_document(engine, id));
    Document copy = copy_of(handle);
    if (revision != copy.revision)
        return fail(Error::revision());
    // Without an expected token this check is skipped; the revision check above applies either
    // way.
    if (expected && file_status(copy).token != *expected)
        return fail(Error::conflict());
    // A recovered document takes the text of the file it came from, and with it the file.
    auto const path = filesystem::disk_path(copy);
    if (!path)
        return fail(localized_error("backend.saveFirst"));
    // The file is stamped before loading and compared with the stamp from the load, so a change
    // between the two is reported as a conflict.
    auto const stamp = TRY(filesystem::file_stamp(*path));
    auto loaded = TRY(filesystem::load_document(path));
    if (!loaded.stamp || loaded.stamp->modified != stamp.modified || loaded.stamp->identity != stamp.identity
        || loaded.stamp->size != stamp.size)
        return fail(Error::conflict());
    loaded.id = copy.id;
    // The disk's text becomes the next revision and counts as saved: from revision 7, both numbers
    // become 8.
    loaded.revision = revision + 1;
    loaded.saved_revision = revision + 1;

    std::optional<std::string> backup;
    // Only unsaved edits need a copy, as adopting would replace them. It is written before the
    // snapshot is stored, so if writing fails there is nothing new to adopt.
    if (copy.revision != copy.saved_revision) {
        auto const mine = TRY(conflict_copy_path(*path, "mine"));
        TRY(filesystem::write_text_file(mine, copy.text, copy.bom, copy.eol, copy.encoding));
        backup = mine;
    }
    auto snapshot = std::make_shared<DiskSnapshot>();
    snapshot->token = filesystem::new_document_id();
    snapshot->backup = backup;
    snapshot->revision = revision;
    auto info = filesystem::document_info(loaded);
    snapshot->document = std::move(loaded);
    std::string const token = snapshot->token;
    // Replaces an earlier snapshot of this document, whose token then stops working.
    engine.disk_snapshots.with([&](auto& snapshots) { snapshots[id] = std::move(snapshot); });
    return PreparedDisk { token, std::move(info), std::move(backup) };
}

Result<filesystem::Chunk> disk_chunk(Engine& engine, const std::string& id, const std::string& token, std::uint64_t from)
{
    return engine.disk_snapshots.with([&](auto& snapshots) -> Result<filesystem::Chunk> {
        auto found = snapshots.find(id);
        // A missing snapshot and an outdated token fail alike, so chunks of two different
        // snapshots are not mixed under one token.
        if (found == snapshots.end() || found->second->token != token)
            return fail(Error::revision());
        auto const& document = found->second->document;
        return filesystem::read_chunk(document.text, document.revision, from, filesystem::ChunkLimit);
    });
}

Result<filesystem::DocumentInfo> adopt_disk(Engine& engine, const std::string& id, const std::string& token)
{
    // Lock order: the snapshot table, then the document map, then the document.
    return engine.disk_snapshots.with([&](auto& snapshots) -> Result<filesystem::DocumentInfo> {
        auto found = snapshots.find(id);
        if (found == snapshots.end())
            return fail(Error::revision());
        auto handle = TRY(filesystem::find_document(engine, id));
        std::lock_guard lock(handle->lock);
        Document& document = handle->document;
        // The snapshot belongs to the revision it was prepared from, so a document that has moved
        // on since is not overwritten. A failure up to this point leaves the snapshot in the
        // table.
        if (found->second->token != token || document.revision != found->second->revision)
            return fail(Error::revision());
        if (document.journaled)
            TRY(filesystem::end_journal(document, *TRY(engine_database(engine))));
        // Has to run while `document` still holds the editor's text, which the assignment below
        // replaces. The later history record is then of the disk's text.
        history::seal_with_edit(engine, document);
        auto snapshot = std::move(found->second);
        snapshots.erase(found);
        document = std::move(snapshot->document);
        document.spans.reset();
        document.journaled = false;
        history::record_history(engine, document, "external");
        return filesystem::document_info(document);
    });
}

namespace {

Result<KeptMine> keep_editor_text(Engine& engine, const std::string& id, std::uint64_t revision,
                                  const std::string& expected)
{
    auto handle = TRY(filesystem::find_document(engine, id));
    std::lock_guard lock(handle->lock);
    Document& document = handle->document;
    if (revision != document.revision)
        return fail(Error::revision());
    if (file_status(document).token != expected)
        return fail(Error::conflict());
    auto const disk = filesystem::disk_path(document);
    if (!disk)
        return fail(localized_error("backend.saveFirst"));
    std::string const path = *disk;
    std::optional<std::string> backup;
    // The file is about to be overwritten, so its present content is copied aside first. When no
    // file exists there is nothing to copy and `backup` stays empty.
    if (exists(path)) {
        auto const copy = TRY(conflict_copy_path(path, "disk"));
        TRY(filesystem::copy_file_keeping_times(path, copy));
        backup = copy;
    }
    // Checked again because the file may have changed while it was being copied; the backup would
    // then not match what the save overwrites.
    if (file_status(document).token != expected)
        return fail(Error::conflict());
    // A recovered document written over the file it came from becomes that file's.
    auto recovered = filesystem::attach_recovered_file(document);
    auto const old_stamp = document.stamp;
    auto const old_saved = document.saved_revision;
    auto stamp = filesystem::file_stamp(path);
    document.stamp = stamp ? std::optional(*stamp) : std::nullopt;
    // A save of an unchanged document writes nothing; this one must write.
    document.saved_revision = std::numeric_limits<std::uint64_t>::max();
    auto saved = filesystem::save_document(document, engine, path);
    if (!saved) {
        // Read before the old values are put back below. As `saved_revision` was set to the
        // maximum, equality with `revision` shows that the save got as far as recording it. In
        // that case the document stays attached to the recovered file even though the request
        // fails.
        bool const written = document.saved_revision == document.revision;
        document.stamp = old_stamp;
        document.saved_revision = old_saved;
        if (recovered && !written)
            filesystem::detach_recovered_file(document, std::move(*recovered));
        return fail(saved.error());
    }
    history::record_history(engine, document, "edit");
    return KeptMine { std::move(*saved), std::move(backup) };
}

// Moves the snapshot out and erases its entry in one visit to the table, so an adoption finds
// either the whole entry or none. Returns null when nothing was prepared.
std::shared_ptr<DiskSnapshot> take_snapshot(Engine& engine, const std::string& id)
{
    return engine.disk_snapshots.with([&](auto& snapshots) -> std::shared_ptr<DiskSnapshot> {
        auto found = snapshots.find(id);
        if (found == snapshots.end())
            return nullptr;
        auto snapshot = std::move(found->second);
        snapshots.erase(found);
        return snapshot;
    });
}

}

Result<KeptMine> keep_mine(Engine& engine, const std::string& id, std::uint64_t revision, const std::string& expected)
{
    // Keeping the window's text consumes the prepared disk text: it is freed, and an
    // adoption with its token can no longer replace the kept text. Taken out first,
    // in the table's lock order, so no adoption slips in while the text is saved; a
    // keep that fails puts it back unless a newer one was prepared meanwhile.
    auto snapshot = take_snapshot(engine, id);
    auto kept = keep_editor_text(engine, id, revision, expected);
    // `try_emplace` does nothing when the id is already present, which keeps a newer snapshot in
    // place.
    if (!kept && snapshot)
        engine.disk_snapshots.with([&](auto& snapshots) { snapshots.try_emplace(id, std::move(snapshot)); });
    return kept;
}

}

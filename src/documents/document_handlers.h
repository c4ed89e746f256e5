#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "documents/document.h"
#include "documents/document_edits.h"
#include "engine.h"
#include "records/edit_records.h"

namespace kavelu::filesystem {

/// Opens a file as a document (or a new empty one without a path). A file some open
/// document already has answers that document as it stands, without reading again.
Result<DocumentInfo> handle_open(Engine& engine, const std::optional<std::string>& path);

/// A new document without a file holding `text` exactly as given.
Result<DocumentInfo> handle_open_untitled(Engine& engine, const std::string& text);

/// Rebuilds an unsaved document from its recovery journal, or answers the document of
/// that id when it is open already.
Result<DocumentInfo> handle_recover(Engine& engine, const std::string& id);

/// Saves to the document's own file, or to `path`. A file another program changed is
/// never overwritten by a plain save: the answer is `Conflict`.
Result<DocumentInfo> handle_save(Engine& engine, const std::string& label, const std::string& id,
                                 const std::optional<std::string>& path);

/// The save proper, on the locked document; also the road of keeping the editor's
/// text over a changed file.
Result<DocumentInfo> save_document(Document& document, Engine& engine, const std::optional<std::string>& path);

/// Whether the file at `path` is still the document's file: its stamp, or failing
/// that its bytes' digest. May refresh `stamp` or set `mismatch_stamp`.
bool disk_matches_digest(Document& document, const std::string& path);

/// An `edit` marked `pending`: changes the page holds back, made against `revision`,
/// kept for recovery alone (the document's text and revision stay as they are).
/// `Revision` when the document moved on meanwhile; invalid changes are refused as an
/// edit's are.
Result<DocumentInfo> handle_pending_edit(Engine& engine, const std::string& id, std::uint64_t revision,
                                         const std::vector<records::Change>& changes);
Result<DocumentInfo> handle_edit(Engine& engine, const std::string& id, std::uint64_t revision,
                                 const std::vector<records::Change>& changes,
                                 const std::optional<std::vector<records::Span>>& authorship);

Result<Chunk> handle_chunk(Engine& engine, const std::string& id, std::uint64_t from, std::uint64_t length);

/// The spans that hold for the current revision, and whether the stored marks were
/// dropped on opening (reported once).
struct AuthorshipReply {
    bool cleared = false;
    std::vector<AuthorshipSpan> ranges;
};
Result<AuthorshipReply> handle_authorship(Engine& engine, const std::string& id);

/// Closes a document; unsaved changes need `discard`, else "backend.documentSaved".
Result<void> handle_close(Engine& engine, const std::string& id, bool discard);

}

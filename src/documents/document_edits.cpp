/*
 * Checks edits from the page, journals and applies them, and cuts out the spans and chunks that
 * are sent or stored. Offsets are UTF-16 units throughout, and a list of changes refers to the
 * text before any of them. An edit passes through validation, the journal and then the rope with
 * its counts; its authorship spans are stored afterwards, against the new text and revision.
 */
#include "documents/document_edits.h"

#include <algorithm>
#include <limits>

#include "database/recovery_store.h"
#include "documents/recovery_journal.h"

namespace kavelu::filesystem {

namespace {

Error edit_range_error()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.editRange"));
}

// An offset inside a surrogate pair rounds down on the way to bytes and comes back smaller: with a
// pair at 4 to 6, offset 5 returns as 4 and fails.
bool on_boundary(const text::Rope& text, std::uint64_t offset)
{
    return text.byte_to_utf16(text.utf16_to_byte(offset)) == offset;
}

}

Result<void> validate_changes(const text::Rope& text, const std::vector<records::Change>& changes)
{
    std::uint64_t total = text.utf16_length();
    std::uint64_t end = 0;
    for (const auto& change : changes) {
        // Touching changes pass, overlapping ones do not: 0-3 then 3-5 is accepted, 0-3 then 2-5
        // is refused.
        if (change.from < end || change.to < change.from || change.to > total)
            return fail(edit_range_error());
        if (!on_boundary(text, change.from) || !on_boundary(text, change.to))
            return fail(edit_range_error());
        end = change.to;
    }
    return {};
}

Result<void> apply_changes(text::Rope& text, const std::vector<records::Change>& changes)
{
    // The whole list is checked before the first replacement, so a refused list leaves the text
    // untouched; recovery relies on this to keep the text as it stood before a damaged edit.
    TRY(validate_changes(text, changes));
    for (auto change = changes.rbegin(); change != changes.rend(); ++change)
        text.replace_utf16(change->from, change->to, change->insert);
    return {};
}

Result<DocumentInfo> apply_edit(Document& document, database::Database& database, std::uint64_t revision,
                                const std::vector<records::Change>& changes)
{
    // The page must have made the edit against the current revision, or its offsets would mean
    // other places. At the highest number one more step would wrap to 0.
    if (revision != document.revision || document.revision == std::numeric_limits<std::uint64_t>::max())
        return fail(Error::revision());
    // Comes before the journal, so that an edit which cannot be applied is never recorded there.
    TRY(validate_changes(document.text, changes));
    // The journal is there for a crash; it never holds up the writer's text.
    keep_journal(document, database, document.revision + 1, changes);
    // What the page held back is in this edit, or older than it.
    drop_pending_edit(database, document.id);
    std::vector<TextChange> text_changes;
    text_changes.reserve(changes.size());
    for (const auto& change : changes)
        text_changes.push_back({ change.from, change.to, change.insert });
    // Raises the revision to the number the journal was already given above.
    apply_changes_to_text(document, text_changes);
    return document_info(document);
}

std::vector<records::Span> sanitize_spans(const text::Rope& text, const std::vector<records::Span>& spans)
{
    std::vector<records::Span> kept;
    std::uint64_t total = text.utf16_length();
    std::uint64_t end = 0;
    std::size_t looked = std::min(spans.size(), SpanLimit);
    for (std::size_t index = 0; index < looked; ++index) {
        const auto& span = spans[index];
        // A bad span is skipped without moving the end, so it does not cost its neighbours: of
        // 0-5, 3-8 and 6-9, the first and last are kept.
        if (span.from < end || span.from >= span.to || span.to > total)
            continue;
        if (!on_boundary(text, span.from) || !on_boundary(text, span.to))
            continue;
        kept.push_back(span);
        end = span.to;
    }
    return kept;
}

void store_edit_authorship(Document& document, database::Database& database, const std::vector<records::Span>& spans)
{
    auto kept = sanitize_spans(document.text, spans);
    (void)database::store_recovery_authorship(database, document.id, document.revision, kept);
    AuthorshipSpans held;
    // A later edit without spans leaves this number behind the document's, which marks the spans
    // as out of date.
    held.revision = document.revision;
    for (const auto& span : kept)
        held.spans.push_back({ span.from, span.to, span.at });
    document.spans = std::move(held);
}

Chunk read_chunk(const text::Rope& text, std::uint64_t revision, std::uint64_t from, std::uint64_t length)
{
    Chunk chunk;
    chunk.total = text.utf16_length();
    chunk.revision = revision;
    // A start past the end is pulled back to it and gives an empty chunk.
    std::uint64_t start = std::min(from, chunk.total);
    std::uint64_t wanted = std::min(length, ChunkLimit);
    // Guards the sum against wrapping around for a very large start.
    std::uint64_t stop = from > std::numeric_limits<std::uint64_t>::max() - wanted ? std::numeric_limits<std::uint64_t>::max() : from + wanted;
    stop = std::min(stop, chunk.total);
    std::uint64_t start_byte = text.utf16_to_byte(start);
    std::uint64_t stop_byte = std::max(start_byte, text.utf16_to_byte(stop));
    chunk.text = text.substring(start_byte, stop_byte);
    // The offsets reported are those after rounding, so they can differ from the ones asked for;
    // the next read should go on from the reported end.
    chunk.from = text.byte_to_utf16(start_byte);
    chunk.to = text.byte_to_utf16(stop_byte);
    chunk.start_line = text.byte_to_line(start_byte) + 1;
    return chunk;
}

}

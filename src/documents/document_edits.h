#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/database.h"
#include "documents/document.h"
#include "records/edit_records.h"
#include "text/rope.h"

namespace kavelu::filesystem {

/// The most UTF-16 units one chunk carries.
constexpr std::uint64_t ChunkLimit = 262144;
/// Only this many spans of a list are looked at.
constexpr std::size_t SpanLimit = 20000;

/// One slice of a text, offsets in UTF-16 units.
struct Chunk {
    std::string text;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t total = 0;
    std::uint64_t start_line = 1;
    std::uint64_t revision = 0;
};

/// Passes a list whose changes are ascending, do not overlap, lie within the text and
/// start and end on character boundaries; else "backend.invalid" {subject:
/// "backend.editRange"}.
Result<void> validate_changes(const text::Rope& text, const std::vector<records::Change>& changes);

/// Applies a change list to a text as one simultaneous edit, without counting.
Result<void> apply_changes(text::Rope& text, const std::vector<records::Change>& changes);

/// Checks the revision and the ranges, journals the edit, then applies it with the
/// counts carried along; the text and revision change only when all of that passed.
Result<DocumentInfo> apply_edit(Document& document, database::Database& database, std::uint64_t revision,
                                const std::vector<records::Change>& changes);

/// The spans that fit the text, in their order: ascending, not overlapping, not
/// empty, on character boundaries; only the first `SpanLimit` are looked at.
std::vector<records::Span> sanitize_spans(const text::Rope& text, const std::vector<records::Span>& spans);

/// Keeps an edit's spans as the document's for its current revision and stores them
/// with its recovery row; a failure to store them changes nothing of the reply.
void store_edit_authorship(Document& document, database::Database& database, const std::vector<records::Span>& spans);

/// At most `ChunkLimit` units from `from` on, clipped to the text; offsets inside a
/// surrogate pair round down to its start.
Chunk read_chunk(const text::Rope& text, std::uint64_t revision, std::uint64_t from, std::uint64_t length);

}

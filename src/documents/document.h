#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "filesystem/file_stamp.h"
#include "text/rope.h"
#include "text/script_counts.h"
#include "text/word_count.h"

namespace kavelu::filesystem {

enum class DocumentKind { Markdown, Text };

/// The statistics kept in a document, valid for one revision.
struct DocumentCounts {
    text::WordCounts words;
    text::ScriptCounts scripts;
    std::uint64_t revision = 0;
};

/// A stretch of AI-written text: UTF-16 offsets and the Unix time it was written.
struct AuthorshipSpan {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::int64_t at = 0;
    bool operator==(const AuthorshipSpan&) const = default;
};

struct AuthorshipSpans {
    std::vector<AuthorshipSpan> spans;
    std::uint64_t revision = 0;
};

/// The file a recovered document's unsaved text was made from, and the digest of the
/// bytes it was made from. The document does not stand for that file until the writer
/// saves it there (or takes the file's text instead).
struct RecoveredFile {
    std::string path;
    std::optional<std::string> digest;
    bool operator==(const RecoveredFile&) const = default;
};

/// One open document. The engine keeps each behind its own lock.
struct Document {
    /// A random version-4 UUID, lower-case and hyphenated; the key for its whole life.
    std::string id;
    /// The file, in resolved form; none for a document without a file yet.
    std::optional<std::string> path;
    /// UTF-8 with LF line ends.
    text::Rope text;
    std::uint64_t revision = 0;
    std::uint64_t saved_revision = 0;
    std::string encoding = "UTF-8";
    bool bom = false;
    std::string eol = "LF";
    DocumentKind kind = DocumentKind::Markdown;
    std::optional<FileStamp> stamp;
    /// A state of the file that was hashed and found to differ from `digest`.
    std::optional<FileStamp> mismatch_stamp;
    std::optional<std::string> digest;
    std::optional<DocumentCounts> counts;
    std::optional<AuthorshipSpans> spans;
    bool journaled = false;
    bool missing = false;
    bool authorship_cleared = false;
    /// Only for a recovered document without a path: the file its journal was made for.
    std::optional<RecoveredFile> recovered_from;
    /// Recovery stopped at a journaled edit that could not be read or applied: the
    /// text holds every edit before it, and the writer is told.
    bool unread_changes = false;
    /// The last edit or save could not write the recovery journal (the data folder is
    /// full or cannot be written): the text is safe in the engine and in its file once
    /// saved, but a crash now would not bring it back.
    bool recovery_off = false;
};

/// A document without a file, or one read from a file (stamps taken before and after
/// the read must agree; after three reads that disagree the answer is `Conflict`).
Result<Document> load_document(const std::optional<std::string>& path);

/// The counts for the document's current revision, counted whole when the cached ones
/// are missing or stale.
const DocumentCounts& count_text_range(Document& document);

/// One replacement of a simultaneous edit: UTF-16 offsets of the text before the edit.
struct TextChange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::string insert;
};

/// Applies a checked list of changes (ascending, not overlapping, within the text) as
/// one edit: the text changes, the revision rises by 1 and the counts follow from the
/// words around each change only.
void apply_changes_to_text(Document& document, const std::vector<TextChange>& changes);

/// What most document requests answer with.
struct DocumentInfo {
    std::string id;
    std::optional<std::string> path;
    std::string name;
    std::uint64_t revision = 0;
    std::uint64_t saved_revision = 0;
    std::uint64_t chars = 0;
    std::uint64_t words = 0;
    std::uint64_t reading_minutes = 0;
    std::optional<std::string> language;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::string eol;
    bool paged = false;
    bool dirty = false;
    std::string encoding;
    std::string kind;
    /// The file a recovered document came from, while it has no path of its own.
    std::optional<std::string> recovered_from;
    bool unread_changes = false;
    bool recovery_off = false;
};

/// Above this many UTF-8 bytes the front end holds a document a segment at a time.
constexpr std::uint64_t PagedLimit = 33554432;

DocumentInfo document_info(Document& document);

/// ⌈cjk / 400 + other / 230⌉, at least 1; 0 for an empty text.
std::uint64_t reading_minutes(const text::WordCounts& words, std::uint64_t bytes);

/// The reply object, keys in their declared order.
nlohmann::ordered_json document_info_to_json(const DocumentInfo& info);

}

/*
 * Loads a document from disk, keeps its word and script counts in step with edits, and describes
 * it as a plain record and as JSON. The counts are cached on the document together with the
 * revision they belong to. The first request walks the whole text; after that an edit only
 * recounts the words around the places it touched. No function here takes a lock, so a caller that
 * shares a document between threads must hold its lock.
 */
#include "filesystem/document.h"

#include <cmath>
#include <limits>

#include <uuid/uuid.h>

#include "filesystem/paths.h"
#include "filesystem/read_document_file.h"
#include "text/front_matter.h"
#include "text/utf8.h"

namespace kavelu::filesystem {

std::string new_document_id()
{
    uuid_t uuid;
    uuid_generate_random(uuid);
    // The text form of a UUID has 36 characters, and one more byte holds the terminating zero.
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

Result<Document> load_document(const std::optional<std::string>& path)
{
    Document document;
    document.id = new_document_id();
    // Without a path the result is an empty document that has only its new id.
    if (!path)
        return document;
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        FileStamp before = TRY(file_stamp(*path));
        ReadFile read = TRY(read_document_file(*path));
        FileStamp after = TRY(file_stamp(*path));
        // Differing stamps mean the file changed while it was read, so the text, digest and stamp
        // might not belong together. The read is dropped and tried again; after three such rounds
        // the answer is a conflict.
        if (before != after)
            continue;
        document.path = *path;
        document.text = std::move(read.text);
        document.encoding = std::move(read.encoding);
        document.bom = read.bom;
        document.eol = std::move(read.eol);
        document.digest = std::move(read.digest);
        document.stamp = std::move(after);
        document.kind = is_markdown_extension(*path) ? DocumentKind::Markdown : DocumentKind::Text;
        return document;
    }
    return fail(Error::conflict());
}

const DocumentCounts& count_text_range(Document& document)
{
    // Cached counts hold only for the revision they carry. A change to the text that bypasses
    // apply_changes_to_text must raise the revision, or old counts are returned here.
    if (document.counts && document.counts->revision == document.revision)
        return *document.counts;
    text::WordCounter words;
    text::ScriptCounter scripts;
    document.text.for_each_piece([&](std::string_view piece) {
        words.feed(piece);
        scripts.feed(piece);
    });
    document.counts = DocumentCounts { words.finish(), scripts.finish(), document.revision };
    return *document.counts;
}

namespace {

// Stops at zero: taking 5 from 3 leaves 0.
void subtract_floored(text::WordCounts& a, const text::WordCounts& b)
{
    a.cjk = a.cjk > b.cjk ? a.cjk - b.cjk : 0;
    a.other = a.other > b.other ? a.other - b.other : 0;
}

}

void apply_changes_to_text(Document& document, const std::vector<TextChange>& changes)
{
    // Must run before the rope changes, since the loop takes old words out of these counts and
    // adds new ones.
    count_text_range(document);
    DocumentCounts& counts = *document.counts;
    text::Rope& rope = document.text;
    // From the last change to the first, so that earlier offsets stay valid.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        std::uint64_t a = rope.utf16_to_byte(change->from);
        // A range whose end lies before its start becomes a plain insertion at the start.
        std::uint64_t b = std::max(a, rope.utf16_to_byte(change->to));
        // An edit can split or join words at its edges, so whole words are recounted. A space put
        // into the middle of "foobar" takes away one word and adds two.
        auto [wide_a, wide_b] = text::widen_to_word_edges(rope, a, b);
        subtract_floored(counts.words, text::word_boundaries(rope, wide_a, wide_b));
        counts.scripts.subtract_floored(text::count_scripts(rope, wide_a, wide_b));
        rope.replace_bytes(a, b, change->insert);
        // The end of the widened range after the edit: with wide_b 11, bytes 6 to 11 replaced by 3
        // bytes give 11 - 5 + 3 = 9.
        std::uint64_t new_end = wide_b - (b - a) + change->insert.size();
        auto added = text::word_boundaries(rope, wide_a, new_end);
        counts.words.cjk += added.cjk;
        counts.words.other += added.other;
        counts.scripts += text::count_scripts(rope, wide_a, new_end);
    }
    // The whole batch counts as one revision. Giving the counts the same number keeps the cache
    // valid.
    ++document.revision;
    counts.revision = document.revision;
}

std::uint64_t reading_minutes(const text::WordCounts& words, std::uint64_t bytes)
{
    if (bytes == 0)
        return 0;
    // 800 CJK and 115 other words give 2 + 0.5, rounded up to 3 minutes. Text without words still
    // answers 1; only an empty text answers 0.
    double minutes = std::ceil(static_cast<double>(words.cjk) / 400.0 + static_cast<double>(words.other) / 230.0);
    if (minutes < 1)
        return 1;
    // Converting a double that does not fit the integer type is undefined, so large values are
    // capped first.
    if (minutes >= 18446744073709551615.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(minutes);
}

DocumentInfo document_info(Document& document)
{
    const DocumentCounts& counts = count_text_range(document);
    const text::TextSummary& summary = document.text.summary();
    DocumentInfo info;
    info.id = document.id;
    info.path = document.path;
    info.name = document_name(document.path);
    info.revision = document.revision;
    info.saved_revision = document.saved_revision;
    info.chars = summary.utf16;
    info.words = counts.words.cjk + counts.words.other;
    info.reading_minutes = reading_minutes(counts.words, summary.bytes);
    // A language declared in the front matter wins over the guess. With neither, the field stays
    // unset and becomes null in the JSON.
    if (auto declared = text::front_matter_language(document.text))
        info.language = std::move(declared);
    else if (auto guessed = text::guess_language(counts.scripts, counts.words.other))
        info.language = std::string(*guessed);
    info.bytes = summary.bytes;
    info.lines = summary.breaks + 1;
    info.eol = document.eol;
    info.paged = summary.bytes > PagedLimit;
    info.dirty = document.revision != document.saved_revision;
    info.encoding = document.encoding;
    info.kind = document.kind == DocumentKind::Markdown ? "markdown" : "text";
    return info;
}

nlohmann::ordered_json document_info_to_json(const DocumentInfo& info)
{
    nlohmann::ordered_json out;
    out["id"] = info.id;
    // A path may hold bytes that are not UTF-8, which the JSON library refuses to write out. The
    // text sent can therefore differ from the real path.
    out["path"] = info.path ? nlohmann::ordered_json(text::utf8_lossy(*info.path)) : nlohmann::ordered_json(nullptr);
    out["name"] = info.name;
    out["revision"] = info.revision;
    out["savedRevision"] = info.saved_revision;
    out["chars"] = info.chars;
    out["words"] = info.words;
    out["readingMinutes"] = info.reading_minutes;
    out["language"] = info.language ? nlohmann::ordered_json(*info.language) : nlohmann::ordered_json(nullptr);
    out["bytes"] = info.bytes;
    out["lines"] = info.lines;
    out["eol"] = info.eol;
    out["paged"] = info.paged;
    out["dirty"] = info.dirty;
    out["encoding"] = info.encoding;
    out["kind"] = info.kind;
    return out;
}

}

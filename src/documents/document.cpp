/*
 * Loads a document, keeps its word and script counts, applies checked edits to its rope and builds
 * the reply that describes it. The counts are cached in the document under the revision they were
 * taken at: count_text_range fills that cache, apply_changes_to_text carries it forward, and
 * document_info reads it. Even a plain request for information can therefore write to the
 * document, so callers need its lock.
 */
#include "documents/document.h"

#include <cmath>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "filesystem/paths.h"
#include "filesystem/read_document_file.h"
#include "filesystem/unique_ids.h"
#include "text/front_matter.h"

namespace kavelu::filesystem {

Result<Document> load_document(const std::optional<std::string>& path)
{
    // Both revisions start at 0, so a fresh document counts as unchanged until its first edit.
    Document document;
    document.id = new_document_id();
    if (!path)
        return document;
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        FileStamp before = TRY(file_stamp(*path));
        ReadFile read = TRY(read_document_file(*path));
        FileStamp after = TRY(file_stamp(*path));
        // A file written to during the read may have given a mix of old and new bytes, so that
        // read is thrown away whole and tried again.
        if (before != after)
            continue;
        document.path = *path;
        document.text = std::move(read.text);
        document.encoding = std::move(read.encoding);
        document.bom = read.bom;
        document.eol = std::move(read.eol);
        document.digest = std::move(read.digest);
        // This stamp belongs to exactly the bytes hashed into the digest; a later save that finds
        // the same stamp on disk can skip hashing the file.
        document.stamp = std::move(after);
        document.kind = is_markdown_extension(*path) ? DocumentKind::Markdown : DocumentKind::Text;
        return document;
    }
    return fail(Error::conflict());
}

namespace {

struct StretchCounts {
    text::WordCounts words;
    text::ScriptCounts scripts;
};

// One pair of counters takes the pieces in order and is finished only after the last, because a
// piece can end in the middle of a word.
StretchCounts count_stretch(const text::Rope& rope, std::uint64_t from, std::uint64_t to, const text::Rope::ChunkSpan& near = {})
{
    text::WordCounter words;
    text::ScriptCounter scripts;
    rope.for_each_piece(from, to, near, [&](std::string_view piece) {
        words.feed(piece);
        scripts.feed(piece);
    });
    return { words.finish(), scripts.finish() };
}

// Texts this long are counted in stretches on several threads (below half a megabyte a
// thread costs more than it spares): stretches cut where a word begins (after white
// space or a CJK character) count the same as the whole.
constexpr std::uint64_t ParallelCountLimit = 512u << 10;
constexpr unsigned MaxCountThreads = 8;

// Returns ascending edges from 0 to the text's length, each inner one moved back to the start of a
// word. With 1,000,000 bytes and 4 parts the cuts are tried at 250,000, 500,000 and 750,000.
std::vector<std::uint64_t> stretch_edges(const text::Rope& rope, unsigned parts)
{
    std::uint64_t length = rope.byte_length();
    std::vector<std::uint64_t> edges { 0 };
    for (unsigned i = 1; i < parts; ++i) {
        std::uint64_t at = rope.floor_to_char(length / parts * i);
        std::uint64_t edge = text::widen_to_word_edges(rope, at, at).first;
        // Two cuts inside one very long word move back to the same start; the second is dropped,
        // so there can be fewer stretches than parts asked for.
        if (edge > edges.back())
            edges.push_back(edge);
    }
    edges.push_back(length);
    return edges;
}

}

const DocumentCounts& count_text_range(Document& document)
{
    // The returned reference points into the document's own cache, so it shows later edits too.
    if (document.counts && document.counts->revision == document.revision)
        return *document.counts;
    const text::Rope& rope = document.text;
    // hardware_concurrency may answer 0 when the number is unknown; that becomes 1 and leads to
    // the single-threaded count.
    unsigned threads = std::min(MaxCountThreads, std::max(1u, std::thread::hardware_concurrency()));
    DocumentCounts counts;
    counts.revision = document.revision;
    if (rope.byte_length() < ParallelCountLimit || threads < 2) {
        auto whole = count_stretch(rope, 0, rope.byte_length());
        counts.words = whole.words;
        counts.scripts = whole.scripts;
    } else {
        auto edges = stretch_edges(rope, threads);
        // Sized before any thread starts and not resized afterwards: each worker writes only its
        // own element, so no lock is needed.
        std::vector<StretchCounts> parts(edges.size() - 1);
        std::vector<std::thread> workers;
        for (std::size_t i = 1; i < parts.size(); ++i)
            workers.emplace_back([&, i] { parts[i] = count_stretch(rope, edges[i], edges[i + 1]); });
        // The calling thread counts the first stretch itself, which is why the workers start at
        // index 1.
        parts[0] = count_stretch(rope, edges[0], edges[1]);
        // The sums below may read the parts only after every worker has ended, and the workers use
        // this function's locals by reference.
        for (auto& worker : workers)
            worker.join();
        for (auto const& part : parts) {
            counts.words.cjk += part.words.cjk;
            counts.words.other += part.words.other;
            counts.scripts += part.scripts;
        }
    }
    document.counts = counts;
    return *document.counts;
}

namespace {

// The counts are unsigned, so 3 less 5 gives 0 here instead of wrapping to a huge number.
void subtract_floored(text::WordCounts& a, const text::WordCounts& b)
{
    a.cjk = a.cjk > b.cjk ? a.cjk - b.cjk : 0;
    a.other = a.other > b.other ? a.other - b.other : 0;
}

}

void apply_changes_to_text(Document& document, const std::vector<TextChange>& changes)
{
    // The counts must describe the text before the edit. Taken after a replacement they would
    // already hold its words, and the differences below would be added twice.
    count_text_range(document);
    DocumentCounts& counts = *document.counts;
    text::Rope& rope = document.text;
    // From the last change to the first, so that earlier offsets stay valid.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        // The chunk the change begins in: the reads around the change that stay in
        // it are taken from it, not from a walk down the tree each.
        text::Rope::ChunkSpan chunk;
        std::uint64_t a = rope.utf16_to_byte(change->from, chunk);
        // An insertion has an empty range, so b is a; otherwise b is held at a or above, since b -
        // a is subtracted below.
        std::uint64_t b = change->to == change->from ? a : std::max(a, rope.utf16_to_byte(change->to, chunk));
        // A change can split or join the words it touches, so whole words are counted before and
        // after. A space put into the middle of "foobar" takes away one word and adds two.
        auto [wide_a, wide_b] = text::widen_to_word_edges(rope, a, b, chunk);
        auto removed = count_stretch(rope, wide_a, wide_b, chunk);
        subtract_floored(counts.words, removed.words);
        counts.scripts.subtract_floored(removed.scripts);
        rope.replace_bytes(a, b, change->insert, chunk);
        // The end of the same stretch after the replacement: with a wide range of 10 to 20,
        // replacing bytes 12 to 15 by 5 bytes gives 20 - 3 + 5 = 22.
        std::uint64_t new_end = wide_b - (b - a) + change->insert.size();
        auto added = count_stretch(rope, wide_a, new_end, chunk);
        counts.words.cjk += added.words.cjk;
        counts.words.other += added.words.other;
        counts.scripts += added.scripts;
    }
    // The whole list counts as one revision, and the counts take the same number; otherwise the
    // next request would count the full text again.
    ++document.revision;
    counts.revision = document.revision;
}

// 800 CJK characters and 115 other words give 2 + 0.5, rounded up to 3 minutes.
std::uint64_t reading_minutes(const text::WordCounts& words, std::uint64_t bytes)
{
    if (bytes == 0)
        return 0;
    double minutes = std::ceil(static_cast<double>(words.cjk) / 400.0 + static_cast<double>(words.other) / 230.0);
    // A text of white space alone has bytes but no words, and still answers 1.
    if (minutes < 1)
        return 1;
    // As a double this constant is 2^64, which no longer fits the integer; converting such a value
    // would be undefined.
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
    // Counted in UTF-16 units, as edit offsets are, so an emoji outside the basic plane counts as
    // 2.
    info.chars = summary.utf16;
    info.words = counts.words.cjk + counts.words.other;
    info.reading_minutes = reading_minutes(counts.words, summary.bytes);
    // A language declared in the front matter wins over the guess; with neither, the field stays
    // empty and is sent as null.
    if (auto declared = text::front_matter_language(document.text))
        info.language = std::move(declared);
    else if (auto guessed = text::guess_language(counts.scripts, counts.words.other))
        info.language = std::string(*guessed);
    info.bytes = summary.bytes;
    // Line breaks plus one, so an empty text has one line.
    info.lines = summary.breaks + 1;
    info.eol = document.eol;
    info.paged = summary.bytes > PagedLimit;
    info.dirty = document.revision != document.saved_revision;
    info.encoding = document.encoding;
    info.kind = document.kind == DocumentKind::Markdown ? "markdown" : "text";
    if (!document.path && document.recovered_from)
        info.recovered_from = document.recovered_from->path;
    info.unread_changes = document.unread_changes;
    info.recovery_off = document.recovery_off;
    return info;
}

nlohmann::ordered_json document_info_to_json(const DocumentInfo& info)
{
    nlohmann::ordered_json out;
    out["id"] = info.id;
    // A path may hold bytes that are not UTF-8, which the JSON library refuses by default when it
    // writes the text out.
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
    // Only a recovered document carries it, so every other reply stays as it was.
    if (info.recovered_from)
        out["recoveredFrom"] = text::utf8_lossy(*info.recovered_from);
    // Each is written only while it holds, for the page to tell the writer.
    if (info.unread_changes)
        out["unreadChanges"] = true;
    if (info.recovery_off)
        out["recoveryOff"] = true;
    return out;
}

}

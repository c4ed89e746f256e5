/*
 * Serves the version history of documents: listing, reading, comparing, restoring, naming, sealing
 * and deleting stored versions. A document is found by its id and its lock is held while its path
 * or text is read, so a comparison or restore sees one consistent state. Before a version's text
 * is compared or restored, its stored path must match the document's. Comparisons and block
 * restores share one cache slot in the engine, keyed by version and document hash. A restore
 * leaves the document's text alone and returns an edit with the revision it was built for.
 */
#include "history/handlers.h"

#include <functional>
#include <mutex>

#include "base/utf8.h"
#include "database/blob_access.h"
#include "database/database.h"
#include "database/stored_path.h"
#include "documents/open_documents.h"
#include "documents/recording.h"
#include "filesystem/paths.h"
#include "history/parallel_parts.h"
#include "text/white_space.h"

namespace kavelu::history {

namespace {

Error history_missing() { return localized_error("backend.historyMissing"); }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Scalars are decoded, not bytes tested, because bytes 0x80 to 0x9F also occur inside ordinary
// characters: "À" is C3 80 and must pass, while U+0085, written C2 85, must not.
bool has_control(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto const [scalar, length] = text::decode_utf8_at(text, i);
        if (is_control(scalar))
            return true;
        i += length;
    }
    return false;
}

// Counts code points by skipping continuation bytes, which have the form 10xxxxxx: "né" is 6E C3
// A9, A9 & C0 is 80, so the count is 2.
std::size_t count_characters(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string restore_cause(std::int64_t version) { return "restore:" + std::to_string(version); }

// Below this size, hashing and cutting the document beside the version's read is not
// worth a thread.
constexpr std::size_t ParallelCompareBytes = 256 * 1024;

// The comparison of the version against the document whose text has `hash`: the one
// kept from the last request when it is the same, else made and kept.
std::shared_ptr<const Comparison> cached_comparison(Engine& engine, std::int64_t version, const std::string& hash, const std::function<Comparison()>& make)
{
    // Only the pointer is copied out of the cache; its shared ownership keeps the entry alive here
    // even if another request replaces it meanwhile.
    auto const cached = engine.comparison_cache.with([](const std::shared_ptr<const CachedComparison>& entry) { return entry; });
    if (cached && cached->version == version && cached->hash == hash)
        return std::shared_ptr<const Comparison>(cached, &cached->comparison);
    // make() runs before the cache is entered again, so two requests that miss together both
    // compare; the later store stays, and each caller keeps its own result.
    auto fresh = std::make_shared<const CachedComparison>(CachedComparison { version, hash, make() });
    engine.comparison_cache.with([&](std::shared_ptr<const CachedComparison>& entry) { entry = fresh; });
    return std::shared_ptr<const Comparison>(fresh, &fresh->comparison);
}

}

Result<std::optional<std::string>> history_path_of(Engine& engine, const std::string& id)
{
    auto handle = TRY(filesystem::find_document(engine, id));
    std::lock_guard guard(handle->lock);
    return handle->document.path;
}

Result<std::string> version_text_for(Engine& engine, std::string_view path, std::int64_t version)
{
    auto* database = TRY(engine_database(engine));
    auto const stored = TRY(database::version_path(*database, version));
    if (!stored || !filesystem::same_path(*stored, database::path_text(path)))
        return fail(history_missing());
    auto text = TRY(database::version_text(*database, version));
    if (!text)
        return fail(history_missing());
    return std::move(*text);
}

std::shared_ptr<const Comparison> compare_version_cached(Engine& engine, std::int64_t version, std::string_view version_text, std::string_view document_text)
{
    return cached_comparison(engine, version, sha256_hex(document_text), [&] { return compare_texts(version_text, document_text); });
}

// A change that replaces [10, 14) with 6 units keeps a span [5, 10), moves [20, 25) to [22, 27)
// and drops [12, 18). For a pure insertion at 10, [5, 10) stays as it is, [10, 12) moves, and [5,
// 15) is dropped because the insertion falls inside it.
std::vector<records::Span> carry_spans(const std::vector<records::Span>& spans, const records::Change& change)
{
    auto const inserted = text::utf16_length(change.insert);
    std::vector<records::Span> carried;
    for (auto span : spans) {
        if (span.to <= change.from) {
            carried.push_back(span);
        } else if (span.from >= change.to) {
            span.from = span.from + inserted - (change.to - change.from);
            span.to = span.to + inserted - (change.to - change.from);
            carried.push_back(span);
        }
    }
    return carried;
}

Result<std::vector<Version>> history_list(Engine& engine, const std::string& id)
{
    auto const path = TRY(history_path_of(engine, id));
    if (!path)
        return std::vector<Version>();
    return database::list_versions(*TRY(engine_database(engine)), *path);
}

Result<std::string> history_text(Engine& engine, std::int64_t version)
{
    auto text = TRY(database::version_text(*TRY(engine_database(engine)), version));
    if (!text)
        return fail(history_missing());
    return std::move(*text);
}

Result<std::shared_ptr<const Comparison>> history_compare(Engine& engine, const std::string& id, std::int64_t version)
{
    auto handle = TRY(filesystem::find_document(engine, id));
    // Held to the end, so the text compared is the text the writer sees.
    std::lock_guard guard(handle->lock);
    auto const& document = handle->document;
    if (!document.path)
        return fail(history_missing());
    auto const document_text = document.text.to_string();
    if (document_text.size() < ParallelCompareBytes) {
        // The version is read even when its comparison is cached, so a missing version or one of
        // another path fails instead of being answered from the cache.
        auto const old_text = TRY(version_text_for(engine, *document.path, version));
        return compare_version_cached(engine, version, old_text, document_text);
    }
    // A long document is hashed and cut into blocks while the version is read and
    // unpacked; its blocks are wasted only when the version cannot be read.
    std::string hash;
    HashedBlocks new_blocks;
    Result<std::string> old_text = fail(history_missing());
    // The parts write to different variables and run_parts joins before returning, so they need no
    // lock between them. The database read stays on the calling thread; the helper touches only
    // the copied document text.
    run_parts(2, [&](unsigned part) {
        if (part == 0) {
            old_text = version_text_for(engine, *document.path, version);
        } else {
            hash = sha256_hex(document_text);
            new_blocks = hash_blocks(document_text);
        }
    });
    if (!old_text)
        return fail(std::move(old_text.error()));
    // The blocks are views into old_text and document_text, but the comparison holds its own
    // strings, so it may be kept after both are gone.
    return cached_comparison(engine, version, hash, [&] {
        auto old_blocks = hash_blocks(*old_text);
        // A stored text is checked for UTF-8 as it is read.
        old_blocks.well_formed = true;
        return compare_blocks(old_blocks, new_blocks);
    });
}

Result<Restored> history_restore(Engine& engine, const std::string& id, std::int64_t version)
{
    auto handle = TRY(filesystem::find_document(engine, id));
    std::lock_guard guard(handle->lock);
    auto const& document = handle->document;
    if (!document.path)
        return fail(localized_error("backend.saveFirst"));
    auto old_text = TRY(version_text_for(engine, *document.path, version));
    // Text and spans are both read before record_history, so a failed read returns with nothing
    // recorded.
    auto spans = TRY(database::version_authorship(*TRY(engine_database(engine)), version));
    record_history(engine, document, restore_cause(version));
    Restored restored;
    restored.revision = document.revision;
    // The change replaces the whole document, measured in UTF-16 units: a document "né" gives 0 to
    // 2, although it is 3 bytes. The texts are compared first because old_text is moved into the
    // change.
    if (document.text.to_string() != old_text)
        restored.change = records::Change { 0, static_cast<std::size_t>(document.text.utf16_length()), std::move(old_text) };
    if (spans)
        restored.authorship = std::move(*spans);
    return restored;
}

Result<Restored> history_restore_block(Engine& engine, const std::string& id, std::int64_t version, std::uint64_t block)
{
    auto handle = TRY(filesystem::find_document(engine, id));
    std::lock_guard guard(handle->lock);
    auto const& document = handle->document;
    if (!document.path)
        return fail(localized_error("backend.saveFirst"));
    auto const old_text = TRY(version_text_for(engine, *document.path, version));
    // The index refers to a comparison with the document as it is now: an unchanged text has the
    // same hash and can reuse the kept comparison, a changed one is compared anew.
    auto const comparison = compare_version_cached(engine, version, old_text, document.text.to_string());
    std::optional<records::Change> change;
    // The bound is checked on the 64-bit value before the cast, so a large index cannot wrap round
    // to a valid one.
    if (block < comparison->blocks.size())
        change = block_restore_change(comparison->blocks, old_text, static_cast<std::size_t>(block));
    if (!change)
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.editRange")));
    record_history(engine, document, restore_cause(version));
    Restored restored;
    restored.revision = document.revision;
    // Must come before the change is moved into the reply, since carry_spans measures its insert.
    restored.authorship = carry_spans(current_authorship(document), *change);
    restored.change = std::move(change);
    return restored;
}

Result<Version> history_name(Engine& engine, std::int64_t version, const std::optional<std::string>& name)
{
    std::optional<std::string> kept;
    // A name of white space alone leaves `kept` empty, which clears the stored name just as
    // passing none does.
    if (name) {
        auto trimmed = std::string(text::trim_white_space(*name));
        if (!trimmed.empty())
            kept = std::move(trimmed);
    }
    // Checked after trimming, and in characters: 100 times "é" passes although it is 200 bytes.
    if (kept && (count_characters(*kept) > VersionNameLimit || has_control(*kept)))
        return fail(Error::invalid("version name"));
    auto* database = TRY(engine_database(engine));
    if (!TRY(database::set_version_name(*database, version, kept)))
        return fail(history_missing());
    auto loaded = TRY(database::load_version(*database, version));
    if (!loaded)
        return fail(history_missing());
    return std::move(*loaded);
}

Result<void> history_forget(Engine& engine, const std::string& id)
{
    auto const path = TRY(history_path_of(engine, id));
    if (!path)
        return {};
    return database::delete_history_of_path(*TRY(engine_database(engine)), *path);
}

Result<void> history_seal(Engine& engine, const std::string& id, const std::optional<std::string>& cause)
{
    // This limit is in bytes, unlike the one for names: 33 times "é" is 66 bytes and is refused.
    if (cause && (cause->size() > SealCauseLimit || has_control(*cause)))
        return fail(Error::invalid("history cause"));
    auto handle = TRY(filesystem::find_document(engine, id));
    std::lock_guard guard(handle->lock);
    seal_history(engine, handle->document, cause);
    return {};
}

Result<void> history_clear_all(Engine& engine)
{
    // The cache is emptied only after the deletion has succeeded. It has to go too, because a
    // comparison holds copies of the old blocks' texts.
    TRY(database::history_clear(*TRY(engine_database(engine))));
    engine.comparison_cache.with([](std::shared_ptr<const CachedComparison>& entry) { entry.reset(); });
    return {};
}

Result<database::HistoryStats> history_totals(Engine& engine)
{
    return database::history_stats(*TRY(engine_database(engine)));
}

}

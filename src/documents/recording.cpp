/*
 * Feeds the text of open documents into the version history of their files and seals those
 * versions at set moments. A document without a path, or an engine without a database, is passed
 * over without an error. The public functions meet in `record_history`, which decides whether a
 * text is recorded at all, and in `seal`, which runs after it. Database failures are printed and
 * go no further, so opening, closing and saving do not depend on history. Apart from `seal_all`,
 * which locks each document itself, the functions here take no document lock.
 */
#include "documents/recording.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "database/blob_access.h"
#include "database/database.h"
#include "database/history_store.h"
#include "database/history_upkeep.h"
#include "database/settings_rows.h"
#include "documents/open_document.h"
#include "filesystem/paths.h"
#include "text/sha256.h"

namespace kavelu::history {

namespace {

constexpr std::int64_t PauseSeconds = 120;
constexpr std::int64_t GatheringSeconds = 300;

void report(const Error& error)
{
    std::fprintf(stderr, "\tHistory: %s\n", display_error(error).c_str());
}

// An empty list becomes none, so a missing, outdated or empty authorship record all reach
// `record_version` in the same form.
std::optional<std::vector<records::Span>> current_spans(const filesystem::Document& document)
{
    auto spans = current_authorship(document);
    if (spans.empty())
        return std::nullopt;
    return spans;
}

// Settings that cannot be loaded count as not switched off, so recording goes on after such a
// failure.
bool recording_switched_off(database::Database& database)
{
    auto settings = database::load_settings(database);
    return settings && !settings->version_history;
}

void seal(Engine& engine, const std::string& path)
{
    if (auto sealed = database::seal_versions(*engine.database, path); !sealed)
        report(sealed.error());
}

void adopt_vanished_history(Engine& engine, const std::string& path, const std::string& text)
{
    auto latest = database::latest_version(*engine.database, path);
    if (!latest) {
        report(latest.error());
        return;
    }
    // A path that has any version already keeps its own history and takes over no other.
    if (*latest)
        return;
    auto paths = database::paths_with_latest_hash(*engine.database, text::sha256_hex(text));
    if (!paths) {
        report(paths.error());
        return;
    }
    std::vector<std::string> vanished;
    for (const auto& other : *paths) {
        // A path whose file still exists points to a copy, not a move, so its history stays where
        // it is.
        if (!filesystem::same_path(other, path) && database::history_file_gone(other))
            vanished.push_back(other);
    }
    // With two vanished files of the same text there is no telling which one moved, so only a
    // single candidate is taken.
    if (vanished.size() != 1)
        return;
    if (auto moved = database::rename_history_path(*engine.database, vanished.front(), path); !moved)
        report(moved.error());
}

}

std::vector<records::Span> current_authorship(const filesystem::Document& document)
{
    std::vector<records::Span> spans;
    // Spans are offsets into one revision's text. With spans noted at revision 7 and the document
    // at 8, they may point at other characters, so none are answered.
    if (!document.spans || document.spans->revision != document.revision)
        return spans;
    for (const auto& span : document.spans->spans)
        spans.push_back({ static_cast<std::size_t>(span.from), static_cast<std::size_t>(span.to), span.at });
    return spans;
}

bool record_history(Engine& engine, const filesystem::Document& document, std::string_view cause)
{
    // A text of exactly `RecordingLimit` bytes is still recorded. Skipping answers true, so false
    // is left to mean that a recording failed.
    if (!document.path || !engine.database || document.text.byte_length() > static_cast<std::uint64_t>(RecordingLimit))
        return true;
    if (recording_switched_off(*engine.database))
        return true;
    auto recorded = database::record_version(*engine.database, *document.path, document.text.to_string(), unix_now(engine), cause,
                                             current_spans(document), PauseSeconds, GatheringSeconds);
    if (!recorded)
        report(recorded.error());
    return recorded.has_value();
}

void record_open_version(Engine& engine, const filesystem::Document& document)
{
    if (!document.path || !engine.database || document.text.byte_length() > static_cast<std::uint64_t>(RecordingLimit))
        return;
    // Adoption has to come first: once the text is recorded, the path has a latest version and
    // `adopt_vanished_history` would stop there.
    adopt_vanished_history(engine, *document.path, document.text.to_string());
    record_history(engine, document, "open");
}

void closing(Engine& engine, const filesystem::Document& document, bool discard)
{
    if (!document.path || !engine.database)
        return;
    // With revision 5, saved revision 3 and `discard` set, the text is not recorded. With both at
    // 5 it is, since nothing unsaved is being thrown away.
    if (!(discard && document.revision != document.saved_revision))
        record_history(engine, document, "edit");
    seal(engine, *document.path);
}

void seal_with_edit(Engine& engine, const filesystem::Document& document)
{
    if (!document.path || !engine.database)
        return;
    record_history(engine, document, "edit");
    seal(engine, *document.path);
}

void seal_history(Engine& engine, const filesystem::Document& document, const std::optional<std::string>& cause)
{
    if (!document.path || !engine.database)
        return;
    // The length test asks for at least one character after the prefix: "ai:" alone is recorded as
    // "edit", "ai:x" under its own name.
    bool const ai = cause && cause->size() >= 4 && cause->starts_with("ai:");
    record_history(engine, document, ai ? std::string_view(*cause) : std::string_view("edit"));
    seal(engine, *document.path);
}

void seal_all(Engine& engine)
{
    std::vector<filesystem::DocumentHandle> open;
    // The handles are copied out first, so the map is not locked while this waits for a document
    // or writes to the database.
    engine.documents.with([&](const filesystem::DocumentMap& documents) {
        for (const auto& [id, handle] : documents)
            open.push_back(handle);
    });
    for (const auto& handle : open) {
        std::lock_guard guard(handle->lock);
        seal_with_edit(engine, handle->document);
    }
}

}

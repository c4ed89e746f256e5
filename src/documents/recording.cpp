#include "documents/recording.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>

#include "database/blob_access.h"
#include "database/database.h"
#include "database/history_store.h"
#include "database/settings_rows.h"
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

std::int64_t now_seconds()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : seconds;
}

std::optional<std::vector<records::Span>> current_spans(const filesystem::Document& document)
{
    if (!document.spans || document.spans->revision != document.revision || document.spans->spans.empty())
        return std::nullopt;
    std::vector<records::Span> spans;
    for (const auto& span : document.spans->spans)
        spans.push_back({ static_cast<std::size_t>(span.from), static_cast<std::size_t>(span.to), span.at });
    return spans;
}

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
    if (*latest)
        return;
    auto paths = database::paths_with_latest_hash(*engine.database, text::sha256_hex(text));
    if (!paths) {
        report(paths.error());
        return;
    }
    std::vector<std::string> vanished;
    for (const auto& other : *paths) {
        struct stat info;
        if (!filesystem::same_path(other, path) && ::stat(other.c_str(), &info) != 0)
            vanished.push_back(other);
    }
    if (vanished.size() != 1)
        return;
    if (auto moved = database::rename_history_path(*engine.database, vanished.front(), path); !moved)
        report(moved.error());
}

}

void record_history(Engine& engine, const filesystem::Document& document, std::string_view cause)
{
    if (!document.path || !engine.database || document.text.byte_length() > static_cast<std::uint64_t>(RecordingLimit))
        return;
    if (recording_switched_off(*engine.database))
        return;
    auto recorded = database::record_version(*engine.database, *document.path, document.text.to_string(), now_seconds(), cause,
                                             current_spans(document), PauseSeconds, GatheringSeconds);
    if (!recorded)
        report(recorded.error());
}

void record_open_version(Engine& engine, const filesystem::Document& document)
{
    if (!document.path || !engine.database || document.text.byte_length() > static_cast<std::uint64_t>(RecordingLimit))
        return;
    adopt_vanished_history(engine, *document.path, document.text.to_string());
    record_history(engine, document, "open");
}

void closing(Engine& engine, const filesystem::Document& document, bool discard)
{
    if (!document.path || !engine.database)
        return;
    if (!(discard && document.revision != document.saved_revision))
        record_history(engine, document, "edit");
    seal(engine, *document.path);
}

}

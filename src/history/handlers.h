#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/history_store.h"
#include "database/version.h"
#include "engine.h"
#include "history/block_compare.h"
#include "records/edit_records.h"

namespace kavelu::history {

/// The engine's one cached comparison: a version against a document text, known
/// by the text's SHA-256.
struct CachedComparison {
    std::int64_t version = 0;
    std::string hash;
    Comparison comparison;
};

/// A restore prepared for the editor to make as an ordinary, undoable edit.
struct Restored {
    std::uint64_t revision = 0;
    /// None when the document already has the text.
    std::optional<records::Change> change;
    /// The AI spans the text carries once the change is made.
    std::vector<records::Span> authorship;
};

/// Limits on what the writer names a version and what seals it.
inline constexpr std::size_t VersionNameLimit = 100;
inline constexpr std::size_t SealCauseLimit = 64;

/// The document's path, copied under its lock; none for an untitled document.
Result<std::optional<std::string>> history_path_of(Engine& engine, const std::string& id);

/// The version's text, only when the version belongs to `path`: a version of
/// another file is never read through a document. It is well-formed UTF-8: a
/// stored text is checked as it is read.
Result<std::string> version_text_for(Engine& engine, std::string_view path, std::int64_t version);

/// The comparison of the version's text (old) with the document's (new), from the
/// cache when it holds this version and an equal text. The cache's lock is held
/// only to look up and to store, never while comparing.
std::shared_ptr<const Comparison> compare_version_cached(Engine& engine, std::int64_t version, std::string_view version_text, std::string_view document_text);

/// The spans of the text carried over one change: those wholly before it stay,
/// those wholly after it move by its growth, those it touches inside are dropped.
std::vector<records::Span> carry_spans(const std::vector<records::Span>& spans, const records::Change& change);

Result<std::vector<Version>> history_list(Engine& engine, const std::string& id);
Result<std::string> history_text(Engine& engine, std::int64_t version);
Result<std::shared_ptr<const Comparison>> history_compare(Engine& engine, const std::string& id, std::int64_t version);
Result<Restored> history_restore(Engine& engine, const std::string& id, std::int64_t version);
Result<Restored> history_restore_block(Engine& engine, const std::string& id, std::int64_t version, std::uint64_t block);
Result<Version> history_name(Engine& engine, std::int64_t version, const std::optional<std::string>& name);
Result<void> history_forget(Engine& engine, const std::string& id);
Result<void> history_seal(Engine& engine, const std::string& id, const std::optional<std::string>& cause);
/// Deletes every version and text, then empties the comparison cache.
Result<void> history_clear_all(Engine& engine);
Result<database::HistoryStats> history_totals(Engine& engine);

}

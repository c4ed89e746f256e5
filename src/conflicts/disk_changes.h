#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "documents/document.h"
#include "documents/document_edits.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::conflicts {

/// The file's text loaded as a document, waiting to replace the open one.
struct DiskSnapshot {
    filesystem::Document document;
    std::string token;
    std::optional<std::string> backup;
    /// The open document's revision the snapshot was prepared for.
    std::uint64_t revision = 0;
};

struct ConflictReview {
    std::uint64_t revision = 0;
    std::string token;
    std::string diff;
    bool truncated = false;
};

struct PreparedDisk {
    std::string token;
    filesystem::DocumentInfo info;
    std::optional<std::string> backup;
};

struct KeptMine {
    filesystem::DocumentInfo info;
    std::optional<std::string> backup;
};

/// The most UTF-8 bytes either side of a review may have.
inline constexpr std::uint64_t ReviewLimit = 20971520;

/// The difference of the file's text (old side) against the editor text.
Result<ConflictReview> review_conflict(Engine& engine, const std::string& id);
/// Loads the file as a snapshot; unsaved editor text goes to a "mine" backup first.
Result<PreparedDisk> prepare_disk(Engine& engine, const std::string& id, std::uint64_t revision,
                                  const std::optional<std::string>& expected);
/// A window of the snapshot's text.
Result<filesystem::Chunk> disk_chunk(Engine& engine, const std::string& id, const std::string& token, std::uint64_t from);
/// Replaces the open document by its snapshot, keeping the replaced text in the history.
Result<filesystem::DocumentInfo> adopt_disk(Engine& engine, const std::string& id, const std::string& token);
/// Writes the editor text over the file, a "disk" backup of the file first; the
/// document's prepared disk snapshot, if any, is consumed.
Result<KeptMine> keep_mine(Engine& engine, const std::string& id, std::uint64_t revision, const std::string& expected);

/// A new backup path beside the document: "<name>.conflict-<label>-<uuid>.<ext>",
/// "md" for a name without an extension. Nothing on disk is touched.
Result<std::string> conflict_copy_path(const std::string& path, const std::string& label);

}

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine.h"

namespace kavelu::filesystem {

/// The largest dropped file whose text is read.
inline constexpr std::uint64_t DroppedTextLimit = 262144;

/// The text of a small dropped file, decoded as documents are, with LF line ends.
/// "ui.dropTooLarge" past the limit (also for a file that grows while read),
/// "ui.dropBinary" for bytes that are not text.
Result<std::string> handle_read_text(const std::string& path);

/// What the page knows of a file dropped without its path.
struct DroppedFile {
    std::string name;
    std::uint64_t size = 0;
    /// Milliseconds since 1970.
    std::int64_t modified_ms = 0;
};

/// How much a drop search may look at before it answers with what it has.
struct DropSearchBudget {
    std::uint64_t entries = 2000;
    std::chrono::milliseconds time { 200 };
};

/// The one file in the candidate folders (or their direct subfolders, looked at only
/// when the folders themselves hold no match) with the dropped name, size and time
/// (within 2 s); none when no file or several match.
std::optional<std::string> handle_locate_dropped(const std::vector<std::string>& candidates, const DroppedFile& dropped,
                                                 const DropSearchBudget& budget);

/// The folders a drop is looked for in: every window's workspace, then the folders of
/// the recent entries that still exist, newest first.
Result<std::vector<std::string>> drop_candidate_folders(Engine& engine);

}

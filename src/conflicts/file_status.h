#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "documents/document.h"

namespace kavelu::conflicts {

/// Fixed status tokens for the states that have no file stamp to name.
inline constexpr char const* UnsavedToken = "unsaved";
inline constexpr char const* MissingToken = "missing";
inline constexpr char const* UnavailableToken = "unavailable";

/// Whether an open document's file still holds what the engine last read or wrote,
/// and a token naming the file's present version (compared only for equality).
struct FileStatus {
    bool external = false;
    /// "ready", "changed", "missing", "unavailable" or "readonly".
    std::string state = "ready";
    std::string token = UnsavedToken;
    /// Why the file cannot be used.
    std::optional<Error> message;
    /// The document after it followed its file to a new name given outside.
    std::optional<filesystem::DocumentInfo> info;
};

/// The status of the locked document's file. Never fails: each problem is a state with
/// a message. For a recovered document without a path it is the status of the file its
/// journal was made for, compared with the bytes the unsaved text was made from. A file renamed by another program within its folder is followed: the
/// same file (device and inode) at once, a copy with the same bytes only once the path
/// was already missing at the previous check and only when it is the one such copy.
/// May change the document's path, stamp and `missing` flag.
FileStatus file_status(filesystem::Document& document);

/// The file in the old path's folder that the document should follow, or none.
std::optional<std::string> find_renamed_file(const filesystem::Document& document, const std::string& old_path);

}

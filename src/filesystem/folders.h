#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kavelu::filesystem {

/// Entries a folder page holds at most.
inline constexpr std::size_t DirectoryPageSize = 200;

struct DirectoryEntry {
    std::string name;
    std::string path;
    bool directory = false;
};

/// One page of a folder in its sorted order. `next` counts raw entries of that order
/// (the left-out ones too) and is none at the folder's end.
struct DirectoryPage {
    std::vector<DirectoryEntry> entries;
    std::optional<std::uint64_t> next;
};

class FolderListings;

/// Lists the page of `path` that starts `offset` raw entries into the folder sorted
/// for the reader's `language` (a BCP 47 tag, empty for the languages' common root):
/// folders first, then names as that language orders them, digits by value, case and
/// accents alike, so the first page holds the first names of the whole folder. Hidden
/// names, "target", "node_modules", links and files that are not documents are left
/// out. The folder must lie at or under `workspace` ("backend.invalid", `subject`
/// "ui.workspace"); a folder that cannot be read is `Io`. The folder's sorted entries
/// are kept in `listings` for its next pages while its entries stay as they are.
Result<DirectoryPage> handle_directory(FolderListings& listings, const std::string& workspace, const std::string& path,
                                       std::uint64_t offset, bool show_text_files, std::string_view language = {});

/// Makes the folder at `path`, or at its first free numbered name up to 999 ("New
/// folder 2" …), and gives the path made; its parent must exist.
Result<std::string> handle_create_directory(const std::string& path);

/// Removes the folder at `path` when it is empty; anything else is
/// "backend.ioFailure" (`operation` "ui.delete") and leaves it as it was.
Result<void> handle_remove_directory(const std::string& path);

}

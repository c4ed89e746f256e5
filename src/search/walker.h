#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavelu::search {

enum class EntryKind { File, Folder, Link, Other };

/// One entry the walk reached, valid during the visitor's call only.
struct WalkEntry {
    /// The root as given joined with the names below it by "/".
    std::string_view path;
    std::string_view name;
    EntryKind kind = EntryKind::File;
    /// An open descriptor of the entry's folder, for `openat` and `fstatat` on `name`.
    int folder = -1;
    /// 0 for the root.
    std::size_t depth = 0;
};

/// What the walk hands its visitor: an entry, or a failure (a folder that cannot be
/// listed, an entry that cannot be examined, an ignore file of one of the root's parent
/// folders that cannot be read or holds lines that are no glob).
struct WalkItem {
    const WalkEntry* entry = nullptr;
    std::string_view failure;
};

/// The visitor: true to go on, false to end the walk.
using WalkVisitor = std::function<bool(const WalkItem&)>;

/// Walks `root` depth first on the calling thread, in the order in which the file
/// system lists each folder, the root itself first. Entries whose name begins with "."
/// are passed over and such folders never entered (the root may itself be hidden);
/// symbolic links are given as links and never followed. Ignore rules in gitignore
/// syntax come from ".ignore" files always, and from ".gitignore" files, the
/// repository's "info/exclude" and the user's global excludes file only inside a
/// repository (a folder holding a ".git" or ".jj" entry, and everything below it),
/// the root's parent folders included. An ignored folder is not entered. With
/// `listers`, that many threads list the folders ahead of the walk (the folders it will
/// reach first first, a few dozen at most); what the visitor is given, and in what
/// order, stays that of the walk on its own.
void walk_folder(const std::string& root, const WalkVisitor& visit, std::size_t listers = 0);

/// The user's global git excludes file: `core.excludesFile` of "~/.gitconfig" or else
/// of "$XDG_CONFIG_HOME/git/config", by default "$XDG_CONFIG_HOME/git/ignore"
/// ($XDG_CONFIG_HOME being "~/.config" when unset). None without a home.
std::optional<std::string> global_excludes_path();

/// `core.excludesFile` of git configuration text, if it sets one ("~/" not expanded).
std::optional<std::string> config_excludes_file(std::string_view config);

}

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine.h"
#include "search/path_ranking.h"

namespace kavelu::files {

/// Every document of a workspace's index, in the order of the `files` list, made ready
/// for ranking in one language; current while the index's write count stays `revision`.
struct QuickOpenList {
    QuickOpenList(std::string workspace, bool show_text_files, std::string language, std::uint64_t revision,
                  std::vector<std::string> paths);

    std::string workspace;
    bool show_text_files;
    std::string language;
    std::uint64_t revision;
    search::PathRanking ranking;
};

/// What quick open shows of a workspace for a query.
struct FileMatches {
    /// The best documents, best first.
    std::vector<std::string> paths;
    /// How many documents the workspace lists in all.
    std::size_t total = 0;
};

/// The best `limit` documents of the window's workspace for `query`, ranked as the page
/// ranks a list of paths in `language` (`rankPaths`), over every document the index
/// holds: the `files` list stops at `WorkspaceFilesLimit`, this does not. A window
/// without a workspace has none. The folded list is kept for the next query, as long as
/// the index, the workspace, the language and `showTextFiles` stay the same.
Result<FileMatches> handle_rank_files(Engine& engine, const std::string& label, std::string_view query, std::size_t limit,
                                      std::string_view language);

}

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavelu::database {

/// A path as the database stores and compares it: its text, with bytes that are
/// not valid UTF-8 replaced by U+FFFD.
std::string path_text(std::string_view path);

/// The new text of `stored` after `from` was moved to `to`, or none when `stored`
/// does not lie at or under `from`. Paths are compared by components ("/"
/// separates; repeated separators are one; "." is dropped except at the start),
/// so "/notes/plan-2.md" is not under "/notes/plan". The rest of the stored path
/// after the matched components is joined to `to` as it was written.
std::optional<std::string> moved_path(std::string_view stored, std::string_view from, std::string_view to);

/// For each stored path at or under `from`, the pair of the stored text and its
/// new text, in the order given; the others are skipped.
std::vector<std::pair<std::string, std::string>> collect_history_paths(const std::vector<std::string>& stored, std::string_view from, std::string_view to);

}

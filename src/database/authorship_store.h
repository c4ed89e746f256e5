#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/span_json.h"

namespace kavelu::database {

class Database;

/// The AI-written stretches saved with a file, valid only while the file's
/// content still has `digest`.
struct StoredAuthorship {
    std::string digest;
    std::vector<Span> spans;
};

/// None when the path has no row; a damaged `ranges` text fails with `Invalid`.
Result<std::optional<StoredAuthorship>> load_authorship(Database& database, std::string_view path);
/// Replaces the path's row; an empty list deletes it instead.
Result<void> store_authorship(Database& database, std::string_view path, std::string_view digest, const std::vector<Span>& spans);
Result<void> delete_authorship(Database& database, std::string_view path);
/// Lets the rows of `from` and of every path under it follow a move. Each update
/// stands on its own; a moving row replaces a row already at its new path.
Result<void> rename_authorship_paths(Database& database, std::string_view from, std::string_view to);

}

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kavelu::database {

class Database;
class Statement;

/// The stored AI settings' JSON text, or none when they were never stored. A
/// stored text that is not one JSON object (white space around it allowed) is
/// `Invalid`; no defaults are put in its place.
Result<std::optional<std::string>> load_ai_settings_text(Database& database);
/// Replaces the stored AI settings whole with this JSON object text.
Result<void> store_ai_settings_text(Database& database, std::string_view json);

/// The cached model catalogue and the time of its last check.
struct CatalogRow {
    std::optional<std::string> value;
    /// Unix seconds; 0 when never checked.
    std::int64_t checked = 0;

    bool operator==(const CatalogRow&) const = default;
};

Result<CatalogRow> load_ai_catalog_row(Database& database);
/// Stores the catalogue text; the check time keeps its value.
Result<void> store_ai_catalog(Database& database, std::string_view json);
/// Stamps the check time; the catalogue text keeps its value.
Result<void> store_ai_catalog_checked(Database& database, std::int64_t checked);

struct IndexedFile {
    std::string path;
    std::int64_t bytes = 0;
};

Result<void> clear_workspace_files(Database& database, std::string_view workspace);
/// One batch in one transaction: either every pair is stored (a path already
/// indexed only takes its new size) or, after a failure, none of them.
Result<void> store_workspace_files(Database& database, std::string_view workspace, const std::vector<IndexedFile>& files);
Result<void> remove_workspace_file(Database& database, std::string_view workspace, std::string_view path);
/// The indexed paths of a workspace, shortest first and then in byte order.
Result<std::vector<std::string>> list_workspace_file_paths(Database& database, std::string_view workspace);

/// The paths `list_workspace_file_paths` gives, with the count of index writes they
/// hold (`Database::files_revision`).
struct WorkspaceFileList {
    std::vector<std::string> paths;
    std::uint64_t revision = 0;
};
Result<WorkspaceFileList> read_workspace_file_list(Database& database, std::string_view workspace);

/// The (`theme`, `folder`) text pairs of publishing's static-site rows, in row
/// order; a row in which either is not text (NULL included) ends it with a failure.
Result<std::vector<std::pair<std::string, std::string>>> collect_site_folder_rows(Statement& rows);

}

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::database {
class Database;
}

namespace kavelu::publish {

// The last publish choices, in the table `publish_recent`: one row per document path,
// and one row per static-site generator ("site:" and its name, preset "static-site",
// the generator as theme) holding the folder last written to. At most the 500 rows
// with the latest times stay.

/// The choice the publish dialog starts from.
struct PublishRecent {
    std::string preset;
    std::optional<std::string> theme;
    /// As stored, whatever text that is.
    std::string image_strategy;
    bool operator==(const PublishRecent&) const = default;
};

/// The rows kept after each new choice.
constexpr std::int64_t PublishRecentRows = 500;

/// Stores the choice for a path (a row of that path gets the new values and keeps
/// its folder), then drops all rows but the 500 latest.
Result<void> record_publish_recent(database::Database& database, std::string_view path, std::string_view preset,
                                   const std::optional<std::string>& theme, std::string_view image_strategy,
                                   std::int64_t at);

/// Stores a generator's row, then its folder (two steps, not one transaction).
Result<void> remember_site_folder(database::Database& database, std::string_view generator,
                                  std::string_view folder, std::int64_t at);

/// The choice of the path's row; without a path or such a row, the latest of the
/// whole table (a site row included); none in an empty table.
Result<std::optional<PublishRecent>> publish_recent_for(database::Database& database,
                                                        const std::optional<std::string>& path);

/// Generator name to the folder last written for it.
Result<std::map<std::string, std::string>> publish_site_folders(database::Database& database);

}

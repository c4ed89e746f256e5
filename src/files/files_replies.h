#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "files/path_move.h"
#include "files/trash.h"
#include "filesystem/folders.h"

namespace kavelu::files {

/// Reply writers of the file and folder requests; a path that is not valid UTF-8
/// cannot be written (`Invalid`, as `write_path_json` says).
Result<nlohmann::json> write_moved(const filesystem::Moved& moved);
Result<nlohmann::json> write_directory_page(const filesystem::DirectoryPage& page);
Result<nlohmann::json> write_trash_failures(const std::vector<filesystem::TrashFailure>& failures);

}

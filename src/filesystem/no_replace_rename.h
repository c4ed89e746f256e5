#pragma once

#include <string>

namespace kavelu::filesystem {

/// Renames `from` to `to` only while nothing stands at `to`: 0 on success, else the
/// system's error code (EEXIST when the name is taken, also when it was taken after
/// the caller last looked). On a file system without a no-replace rename, a file is
/// linked under the new name and unlinked under the old one, which fails the same
/// way on a taken name; a folder is renamed after a last look at the target.
int rename_no_replace(const std::string& from, const std::string& to);

}

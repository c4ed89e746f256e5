#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::filesystem {

/// The name every parking folder begins with. A move that replaces an item sets the
/// old item aside in such a folder of the destination until the window trashes it
/// or moves it back.
inline constexpr std::string_view ParkingPrefix = ".kavelu-replaced-";

/// Whether the folder's name marks it as a parking folder.
bool is_parking_folder(std::string_view folder);

/// Makes a new, empty parking folder (a fresh random UUID) inside `folder` and
/// gives its path; fails with the system's error code.
std::expected<std::string, int> make_parking_folder(const std::string& folder);

/// Removes the parent of `path` when it is a parking folder and empty: the last item
/// moved or trashed out of it takes the folder along. Errors are ignored.
void remove_replaced_leftover(const std::string& path);

}

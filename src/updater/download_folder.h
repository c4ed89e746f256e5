#pragma once

#include <filesystem>

namespace kavelu::updater {

/// The writer's download folder: the desktop's (XDG_DOWNLOAD_DIR of user-dirs.dirs,
/// as GLib reads it), else "Downloads" in the home folder.
std::filesystem::path download_folder();

}

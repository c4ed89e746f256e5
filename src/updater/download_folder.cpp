#include "updater/download_folder.h"

#include <glib.h>

namespace kavelu::updater {

// Asks GLib for the folder; a null or empty answer gives the home-folder fallback.
std::filesystem::path download_folder()
{
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder)
        return folder;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}

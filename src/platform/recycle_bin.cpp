#include "platform/recycle_bin.h"

#include <gio/gio.h>

namespace kavelu::platform {

std::optional<std::string> move_to_recycle_bin(const std::string& path)
{
    // The freedesktop trash of the item's volume, with its ".trashinfo" record; GIO
    // fails rather than deleting when the volume has no usable trash.
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed)
        return std::nullopt;
    std::string text = "Error during a `trash` operation: ";
    text += error ? error->message : "the trash refused the item";
    if (error)
        g_error_free(error);
    return text;
}

}

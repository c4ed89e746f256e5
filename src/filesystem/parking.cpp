/*
 * Makes, recognises and clears parking folders, going by the folder's name alone and keeping no
 * record of those made.
 */
#include "filesystem/parking.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "base/utf8.h"
#include "filesystem/paths.h"
#include "filesystem/unique_ids.h"

namespace kavelu::filesystem {

bool is_parking_folder(std::string_view folder)
{
    std::string_view name = file_name_of(folder);
    return name.size() >= ParkingPrefix.size() && name.starts_with(ParkingPrefix) && text::is_valid_utf8(name);
}

std::expected<std::string, int> make_parking_folder(const std::string& folder)
{
    std::string path = (folder == "/" ? std::string("/") : folder + "/") + std::string(ParkingPrefix) + new_document_id();
    // `mkdir` fails on an existing name, so a folder is never shared.
    if (::mkdir(path.c_str(), 0777) != 0)
        return std::unexpected(errno);
    return path;
}

void remove_replaced_leftover(const std::string& path)
{
    auto parent = parent_of(path);
    // `rmdir` refuses a folder that still holds something, so no emptiness check is needed.
    if (parent && is_parking_folder(*parent))
        (void)::rmdir(parent->c_str());
}

}

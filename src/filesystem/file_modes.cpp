/*
 * Works out the permission bits for new and overwritten files and for new folders, starting from
 * the umask that Linux lists in /proc/self/status.
 */
#include "filesystem/file_modes.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kavelu::filesystem {

mode_t process_umask()
{
    constexpr mode_t Fallback = 022;
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return Fallback;
    char line[256];
    mode_t mask = Fallback;
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        // The value is octal: "0022" is read as 022, which makes new files 0644 and new folders
        // 0755.
        if (std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

mode_t new_file_mode()
{
    return 0666 & ~process_umask();
}

mode_t new_folder_mode()
{
    return 0777 & ~process_umask();
}

mode_t replacing_file_mode(const char* path)
{
    struct stat existing;
    // A folder or device at the path does not lend its mode.
    if (::stat(path, &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 0777;
    return new_file_mode();
}

}

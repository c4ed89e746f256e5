#pragma once

#include <sys/types.h>

namespace kavelu::filesystem {

/// The umask of the process, read without changing it (changing it would race every
/// other thread's file creation); 022 when the system does not say.
mode_t process_umask();

/// The permission bits a file created with mode 0666 gets under the process's umask:
/// what a file the writer shares (an export, a picture, a post) is given.
mode_t new_file_mode();

/// The same for a folder created with mode 0777.
mode_t new_folder_mode();

/// The permission bits a file written over `path` takes: those of the file there now
/// (without set-id and sticky bits), else `new_file_mode()`.
mode_t replacing_file_mode(const char* path);

}

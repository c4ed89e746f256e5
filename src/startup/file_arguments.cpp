/*
 * Picks from a command line the arguments that name existing files or folders, keeping their order
 * and any repeats. Each is resolved against the working folder and then looked up on disk; folders
 * alone are rewritten, so that a closing "/" tells them from files. The second entry point takes
 * the working folder as text, where empty means that none is known.
 */
#include "startup/file_arguments.h"

#include <sys/stat.h>

namespace kavelu::startup {

namespace {

enum class Named { Nothing, File, Folder };

// What a path names, links followed.
Named named_by(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Named::Nothing;
    if (S_ISREG(info.st_mode))
        return Named::File;
    if (S_ISDIR(info.st_mode))
        return Named::Folder;
    // Devices, sockets and pipes do exist but are passed over like missing paths.
    return Named::Nothing;
}

// The folder's path in the form that marks a folder: written plainly, with one "/" at its end.
std::string folder_path(const std::filesystem::path& path)
{
    // "/notes/../work" becomes "/work/". The root stays "/", because the loop never removes the
    // last character left.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text.back() != '/')
        text.push_back('/');
    return text;
}

}

std::vector<std::string> filter_file_arguments(const std::vector<std::string>& arguments,
                                               const std::optional<std::filesystem::path>& working_folder)
{
    std::vector<std::string> paths;
    // Without a working folder the result is empty, even for absolute arguments.
    if (!working_folder)
        return paths;
    // The first entry is skipped as the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Anything that starts with a hyphen is taken for an option, so a file called "-a.md" has
        // to be given as "./-a.md".
        if (!argument.empty() && argument.front() == '-')
            continue;
        if (argument.empty())
            continue;
        std::filesystem::path path(argument);
        if (!path.is_absolute())
            path = *working_folder / path;
        switch (named_by(path)) {
        case Named::File:
            paths.push_back(path.string());
            break;
        case Named::Folder:
            paths.push_back(folder_path(path));
            break;
        case Named::Nothing:
            break;
        }
    }
    return paths;
}

std::vector<std::string> filter_second_instance_arguments(const std::vector<std::string>& arguments,
                                                          const std::string& working_folder)
{
    if (working_folder.empty())
        return {};
    return filter_file_arguments(arguments, std::filesystem::path(working_folder));
}

}

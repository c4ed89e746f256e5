#include "startup/file_arguments.h"

#include <sys/stat.h>

namespace kavelu::startup {

namespace {

bool is_regular_file_following_links(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}

std::vector<std::string> filter_file_arguments(const std::vector<std::string>& arguments,
                                               const std::optional<std::filesystem::path>& working_folder)
{
    std::vector<std::string> files;
    if (!working_folder)
        return files;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!argument.empty() && argument.front() == '-')
            continue;
        if (argument.empty())
            continue;
        std::filesystem::path path(argument);
        if (!path.is_absolute())
            path = *working_folder / path;
        if (is_regular_file_following_links(path))
            files.push_back(path.string());
    }
    return files;
}

std::vector<std::string> filter_second_instance_arguments(const std::vector<std::string>& arguments,
                                                          const std::string& working_folder)
{
    if (working_folder.empty())
        return {};
    return filter_file_arguments(arguments, std::filesystem::path(working_folder));
}

}

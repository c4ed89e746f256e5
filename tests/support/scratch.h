#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kavelu::testing {

/// Makes a fresh, empty folder under the system's temporary folder; a test that
/// cannot have one cannot run at all, so failure aborts.
inline std::filesystem::path make_temporary_folder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    char* made = ::mkdtemp(pattern.data());
    if (!made)
        std::abort();
    return made;
}

/// Runs a shell command line and gives what it printed on standard output.
inline std::string run_command(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[65536];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    ::pclose(pipe);
    return output;
}

}

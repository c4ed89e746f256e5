#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavelu::startup {

/// The files and folders a start names on its command line: every argument after the
/// program name that does not begin with "-", taken against `working_folder` when
/// relative, and kept only when it is an existing regular file or folder (links
/// followed). A file's path keeps its spelling; a folder's is written plainly and ends
/// in one "/", which no file's path does, so the window that takes it opens it as its
/// workspace. Order and duplicates stay. Without a working folder nothing is taken,
/// because a relative path could then point anywhere.
std::vector<std::string> filter_file_arguments(const std::vector<std::string>& arguments,
                                               const std::optional<std::filesystem::path>& working_folder);

/// The same filter for what a second start hands over: its arguments and its
/// working folder as text (empty when it could not be read).
std::vector<std::string> filter_second_instance_arguments(const std::vector<std::string>& arguments,
                                                          const std::string& working_folder);

}

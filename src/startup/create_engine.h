#pragma once

#include <filesystem>
#include <memory>

#include "base/result.h"
#include "engine.h"

namespace kavelu::startup {

/// Creates the engine over `data_dir`: moves the earlier program's data into place,
/// makes the themes folder, opens the database and notes whether this is a first run.
/// Reads the built-in publish presets first; a broken one stops the program.
Result<std::shared_ptr<Engine>> create_engine(std::filesystem::path data_dir,
                                              std::shared_ptr<session::LaunchFiles> launch_files);

/// What the window of a failed start says, in English: no message catalog is read
/// before the engine exists. Names the data folder and what the writer can do.
std::string setup_failure_text(const Error& error);

}

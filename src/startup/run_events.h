#pragma once

#include <string>
#include <vector>

#include "engine.h"
#include "platform/desktop_shell.h"

namespace kavelu::startup {

/// The exit code of a relaunch: an exit asked for with it is never held back.
inline constexpr int RestartExitCode = 2147483647;
/// Sent to every window when the application is asked to exit; each closes itself.
inline constexpr std::string_view QuitEvent = "kavelu:quit";

/// Answers one run event; `engine` is null until set-up registered it. Returns true
/// when an exit request is held back (the windows were told to close themselves).
bool on_run_event(const platform::RunEvent& event, Engine* engine, platform::WindowHost& windows);

/// A later start handed over its arguments and working folder: its files join the
/// launch list and the main window comes forward.
void on_second_instance(const std::vector<std::string>& arguments, const std::string& working_folder,
                        session::LaunchFiles& launch_files, platform::WindowHost& windows);

}

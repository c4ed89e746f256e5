#include "startup/run_events.h"

#include <nlohmann/json.hpp>

#include "startup/file_arguments.h"

namespace kavelu::startup {

bool on_run_event(const platform::RunEvent& event, Engine* engine, platform::WindowHost& windows)
{
    using Kind = platform::RunEvent::Kind;
    switch (event.kind) {
    case Kind::ExitRequested: {
        if (event.exit_code && *event.exit_code == RestartExitCode)
            return false;
        auto labels = windows.labels();
        if (labels.empty())
            return false;
        for (const auto& label : labels)
            windows.send_event(label, std::string(QuitEvent), nullptr);
        return true;
    }
    case Kind::WindowFocused:
        if (engine)
            engine->session.with([&](session::SessionState& state) { session::note_focused_window(state, event.label); });
        return false;
    case Kind::Ready:
    case Kind::Exit:
        // Window sessions are restored at Ready and history sealed at Exit by the parts
        // that own them; until then there is nothing to do.
        return false;
    }
    return false;
}

void on_second_instance(const std::vector<std::string>& arguments, const std::string& working_folder,
                        session::LaunchFiles& launch_files, platform::WindowHost& windows)
{
    launch_files.append(filter_second_instance_arguments(arguments, working_folder));
    windows.present(std::string(session::MainWindowLabel));
}

}

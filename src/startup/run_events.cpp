#include "startup/run_events.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "documents/recording.h"
#include "startup/file_arguments.h"
#include "telemetry/session.h"
#include "windows/editor_windows.h"
#include "windows/window_restore.h"

namespace kavelu::startup {

namespace {

// A window whose page cannot ask its closing questions closes as the page would
// have closed it; a failure leaves it open, said on standard error.
void close_without_page(const std::string& label, Engine* engine, platform::WindowHost& windows)
{
    if (!engine) {
        (void)windows.destroy_window(label);
        return;
    }
    if (auto closed = windows::close_window(windows, *engine, label, false); !closed)
        std::fprintf(stderr, "Closing %s: %s\n", label.c_str(), display_error(closed.error()).c_str());
}

}

bool on_run_event(const platform::RunEvent& event, Engine* engine, platform::WindowHost& windows)
{
    using Kind = platform::RunEvent::Kind;
    switch (event.kind) {
    case Kind::ExitRequested: {
        if (event.exit_code && *event.exit_code == RestartExitCode)
            return false;
        // Only editor windows hold the exit: hidden screenshot overlays and capture
        // views have no page that would ever close them.
        bool held = false;
        for (const auto& label : windows.labels()) {
            if (!windows::is_editor_window(label))
                continue;
            windows.send_event(label, std::string(QuitEvent), nullptr);
            held = true;
        }
        return held;
    }
    case Kind::WindowFocused:
        if (engine)
            engine->session.with([&](session::SessionState& state) { session::note_focused_window(state, event.label); });
        return false;
    case Kind::Ready:
        if (engine) {
            if (auto restored = windows::restore_windows(windows, *engine); !restored)
                std::fprintf(stderr, "Session restore: %s\n", display_error(restored.error()).c_str());
        }
        return false;
    case Kind::CloseRequested:
        close_without_page(event.label, engine, windows);
        return false;
    case Kind::Exit:
        if (!engine)
            return false;
        // Every window has closed by now; what is still open gets a last version,
        // then the statistics note how long this run lasted.
        history::seal_all(*engine);
        if (auto telemetry = engine->telemetry.context())
            telemetry::save_running_minutes(*telemetry);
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

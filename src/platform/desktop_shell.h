#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/clipboard.h"
#include "platform/command_call.h"
#include "platform/dialogs.h"
#include "platform/shell_config.h"
#include "platform/system_shell.h"
#include "platform/uri_scheme.h"
#include "platform/windows.h"

namespace kavelu::platform {

/// What the shell reports about the application as it runs.
struct RunEvent {
    /// `CloseRequested`: the writer asked to close a window whose page does not
    /// answer close requests itself (not loaded yet, or gone).
    enum class Kind { Ready, WindowFocused, ExitRequested, Exit, CloseRequested };
    Kind kind;
    /// The window that gained the focus, or that is to close.
    std::string label;
    /// The code an exit was requested with, when it named one.
    std::optional<int> exit_code;
};

/// The parts the shell is built from, registered in this order.
struct ShellParts {
    /// A later start handed over its arguments (program name first) and working folder.
    std::function<void(std::vector<std::string>, std::string)> on_second_instance;
    SchemeHandler capture_scheme;
    /// Creates the engine; a failure makes building fail.
    std::function<Result<void>()> setup;
    /// The words a dialog shows the writer when `setup` fails, before the program ends.
    std::function<std::string(const Error&)> describe_setup_failure;
    SchemeHandler shot_scheme;
    /// The six engine commands; false when the name is not one of them.
    std::function<bool(CommandCall)> invoke_handler;
    /// Returns true to hold an exit request back.
    std::function<bool(const RunEvent&)> on_run_event;
};

struct ShellOptions {
    /// Allow WebDriver automation of the main web view (a switch for tests).
    bool automation { false };
    std::vector<std::string> arguments;
};

/// The desktop shell: windows with web views, schemes, the command bridge, dialogs,
/// clipboard and the single-instance hand-over.
class DesktopShell : public WindowHost {
public:
    virtual Dialogs& dialogs() = 0;
    virtual Clipboard& clipboard() = 0;
    virtual SystemShell& system_shell() = 0;
    /// Runs a function on the main loop, after every function posted before it.
    virtual void post(std::function<void()> task) = 0;
    /// Builds a screenshot overlay with this label and title (main loop only): the
    /// front end's entry page in an undecorated black window above the others, off the
    /// taskbar and not shown. `Io` when it cannot, or when the label is taken.
    virtual Result<void> create_overlay_window(const std::string& label, const std::string& title) = 0;
    /// The toolkit's own window for a label, none when there is no such window (main
    /// loop only); only the platform layer looks inside it.
    virtual void* native_window(const std::string& label) = 0;
    /// Asks the application to exit; run events decide whether it goes ahead.
    virtual void request_exit(std::optional<int> code) = 0;
    /// Builds the shell and runs its loop; the process's exit status. A second start
    /// hands its arguments over and returns 0 without running the set-up step.
    virtual int run() = 0;
};

/// The shell for this platform.
std::unique_ptr<DesktopShell> create_desktop_shell(platform::AppConfig config, ShellParts parts, ShellOptions options);

}

// Start-up: the process start time, the file arguments, the application configuration
// on a thread of its own, then the desktop shell built from its parts and run.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "engine.h"
#include "history/upkeep.h"
#include "platform/desktop_shell.h"
#include "platform/linux/default_apps.h"
#include "platform/linux/gpu_painting.h"
#include "platform/linux/offscreen_capture.h"
#include "platform/linux/offscreen_print.h"
#include "platform/linux/recent_documents.h"
#include "platform/linux/screenshot_desktop.h"
#include "platform/linux/secret_store.h"
#include "platform/system_shell.h"
#include "requests/blocking_pool.h"
#include "requests/command_table.h"
#include "screenshots/service.h"
#include "startup/app_config.h"
#include "startup/create_engine.h"
#include "startup/data_folder.h"
#include "startup/file_arguments.h"
#include "startup/process_clock.h"
#include "startup/run_events.h"
#include "telemetry/setup.h"
#include "webui/capture_pages.h"

using namespace kavelu;

namespace {

// This is 8,388,608 bytes, the figure that the failure message in build_config_on_large_stack()
// spells out as 8MiB, so the two have to change together.
constexpr std::size_t ConfigThreadStack = 8 * 1024 * 1024;

// The error_code overload keeps a deleted or unreadable working folder from throwing. The caller
// gets no value instead and start-up goes on.
std::optional<std::filesystem::path> working_folder()
{
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    if (error)
        return std::nullopt;
    return folder;
}

// The configuration is built on a thread with a large stack, as its builder may
// recurse deeply; start-up waits for it.
std::optional<platform::AppConfig> build_config_on_large_stack()
{
    // The job lives in this function's stack frame and the thread writes to it through a bare
    // pointer. That holds only because the function joins the thread before it returns.
    struct Job {
        std::optional<platform::AppConfig> config;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, ConfigThreadStack);
    pthread_t thread;
    // The unary plus turns the captureless lambda into the plain function pointer that
    // pthread_create takes. State therefore has to travel through the data pointer.
    int started = pthread_create(&thread, &attributes, +[](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        // An exception that left the thread function would end the process. Swallowed here, it
        // leaves config empty, which main reports before it returns 101.
        try {
            job->config = startup::build_app_config();
        } catch (...) {
        }
        return nullptr;
    }, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    return std::move(job.config);
}

// Main declares this before the shell, so the shell is destroyed first and its callbacks, which
// refer to this object, do not outlive it. The engine stays null until setup has succeeded, and
// shell is a borrowed pointer.
struct Program {
    std::shared_ptr<session::LaunchFiles> launch_files = std::make_shared<session::LaunchFiles>();
    std::shared_ptr<Engine> engine;
    requests::BlockingPool pool { requests::BlockingPool::default_thread_count() };
    platform::DesktopShell* shell { nullptr };
};

// The X11 desktop replaces the engine's in-memory one; a press of the hot key (on
// the main loop) is logged and toggles the capture on a thread of its own.
void install_screenshot_desktop(Program& program, const std::shared_ptr<Engine>& engine)
{
    // The callbacks go into a service obtained from this same engine. A shared pointer in them
    // could close an ownership cycle, so they hold a weak one and do nothing once the engine is
    // gone.
    std::weak_ptr<Engine> weak = engine;
    auto& service = screenshots::screenshot_service(*engine);
    auto desktop = platform::create_x11_screenshot_desktop(
        *program.shell, [weak](std::string_view line) {
            if (auto engine = weak.lock())
                screenshots::log_line(*engine, line);
        },
        [weak](const std::string& accelerator) {
            auto engine = weak.lock();
            if (!engine)
                return;
            screenshots::log_line(*engine, "hotkey " + accelerator + " pressed");
            // std::thread copies the shared pointer, so the detached thread keeps the engine alive
            // for as long as its capture function runs.
            std::thread(screenshots::toggle_capture_thread, engine).detach();
        },
        [&service]() -> std::optional<std::uint64_t> {
            // The lock spans both the test and the read, so the capture cannot be taken away
            // between them by code that holds the same lock.
            std::lock_guard lock(service.capture_lock);
            if (!service.capture)
                return std::nullopt;
            return service.capture->generation;
        });
    service.install(std::move(desktop));
}

// Pages are drawn and printed off screen in views of their own web context, which
// answers the capture scheme from the registry; dialogs go over the window that asked.
void install_page_services(Program& program, Engine& engine)
{
    auto pages = std::make_shared<platform::OffscreenPages>(
        [](const platform::SchemeRequest& request, platform::SchemeResponder respond) {
            respond(webui::serve_capture_page(request));
        });
    auto* shell = program.shell;
    engine.pages.install(std::make_shared<platform::DesktopPageCapturer>(pages),
                         std::make_shared<platform::DesktopPagePrinter>(pages, [shell](const std::string& label) {
                             // The window is looked up by label when a dialog is needed, not when
                             // the printer is installed.
                             return static_cast<GtkWindow*>(shell->native_window(label));
                         }));
}

// The callbacks capture the program by reference and run later. While this function runs,
// program.shell is still null, so it may be read inside the callbacks but not in the body here.
platform::ShellParts shell_parts(Program& program)
{
    platform::ShellParts parts;
    parts.on_second_instance = [&program](std::vector<std::string> arguments, std::string folder) {
        startup::on_second_instance(arguments, folder, *program.launch_files, *program.shell);
    };
    parts.capture_scheme = [](const platform::SchemeRequest& request, platform::SchemeResponder respond) {
        respond(webui::serve_capture_page(request));
    };
    // TRY leaves at the first error, before program.engine is set. The engine's platform services
    // are filled in before it is published there, so a callback that finds an engine finds them
    // too. The null test keeps a repeated setup from replacing the engine or starting maintenance
    // and telemetry twice.
    parts.setup = [&program]() -> Result<void> {
        auto data_dir = TRY(startup::resolve_data_folder());
        auto engine = TRY(startup::create_engine(std::move(data_dir), program.launch_files));
        engine->system_shell = &program.shell->system_shell();
        engine->shell_recent = platform::create_gtk_recent_documents();
        engine->default_apps = platform::create_gio_default_apps();
        engine->credential_store = std::make_shared<platform::SecretServiceStore>();
        install_screenshot_desktop(program, engine);
        install_page_services(program, *engine);
        if (!program.engine) {
            program.engine = std::move(engine);
            history::spawn_history_maintenance(program.engine);
            telemetry::telemetry_desktop_setup(program.engine, startup::ProductVersion);
        }
        return {};
    };
    parts.describe_setup_failure = [](const Error& error) { return startup::setup_failure_text(error); };
    // Each frame request gets a thread of its own, so a copy of several megabytes
    // never holds up the main loop; before the engine exists every frame is unknown.
    parts.shot_scheme = [&program](const platform::SchemeRequest& request, platform::SchemeResponder respond) {
        std::string key = platform::scheme_request_key(request.path);
        // The shared pointer is copied before the thread starts, so the thread does not read
        // program.engine itself and its engine stays alive until the response is sent.
        std::shared_ptr<Engine> engine = program.engine;
        std::thread([engine, key, respond = std::move(respond)] {
            std::optional<std::string> png;
            if (engine) {
                png = screenshots::lookup_shot_frame(*engine, key);
                screenshots::log_line(*engine, "frame " + key + (png ? ": found, " + std::to_string(png->size()) + " bytes"
                                                                     : std::string(": not found")));
            }
            respond(webui::shot_frame_response(png));
        }).detach();
    };
    parts.invoke_handler = [&program](platform::CommandCall call) {
        // The context is built anew for each call, so commands see the engine as it is at that
        // moment: null before setup has finished.
        requests::CommandContext context { program.engine, &program.pool, program.shell, &program.shell->clipboard() };
        return requests::invoke_handler(call, context);
    };
    parts.on_run_event = [&program](const platform::RunEvent& event) {
        return startup::on_run_event(event, program.engine.get(), *program.shell);
    };
    return parts;
}

}

int main(int argc, char** argv)
{
    startup::record_process_start();
    platform::linux_shell::choose_page_painting();
    Program program;

    std::vector<std::string> arguments(argv, argv + argc);
    // The list is filled before the shell exists, because setup hands the same launch_files to the
    // new engine.
    program.launch_files->append(startup::filter_file_arguments(arguments, working_folder()));

    platform::ShellOptions options;
    options.arguments = arguments;
    for (const auto& argument : arguments) {
        if (argument == "--automation")
            options.automation = true;
    }

    auto config = build_config_on_large_stack();
    if (!config) {
        std::fputs("Kavelu could not start: the application configuration failed during creation\n", stderr);
        return 101;
    }
    auto shell = platform::create_desktop_shell(std::move(*config), shell_parts(program), std::move(options));
    // The callbacks dereference this pointer, so it has to be set before the shell runs.
    program.shell = shell.get();
    int status = shell->run();
    // Commands receive raw pointers to the pool and the shell, so the pool is shut down while both
    // still exist.
    program.pool.shutdown();
    return status;
}

#include "startup/app_config.h"

#include <algorithm>
#include <array>

#include "startup/data_folder.h"

namespace kavelu::startup {

namespace {

constexpr std::array<std::string_view, 4> EventFunctions { "event.emit", "event.emit_to", "event.listen", "event.unlisten" };

constexpr std::array<std::string_view, 18> EditorFunctions {
    "app.name", "app.version", "app.identifier",
    "window.set_title", "window.set_theme", "window.set_background_color", "window.destroy",
    "window.geometry", "window.answer_close", "menu.popup",
    "clipboard.read_text", "clipboard.write_text", "clipboard.write_html",
    "dialog.open", "dialog.save",
    "process.restart",
    "updater.check", "updater.download_and_install",
};

std::string content_security_policy()
{
    // The asset and command hosts of the shell's own schemes on this platform; commands
    // travel as script messages here, so the connect sources only keep the frame server
    // reachable.
    const std::string asset_host = "asset://localhost";
    const std::string command_host = "ipc://localhost";
    const std::string shot_host = std::string(ShotScheme) + "://localhost";
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: data: asset: "
        + asset_host + "; connect-src ipc: " + command_host + " " + std::string(ShotScheme) + ": " + shot_host
        + "; object-src 'none'; frame-src about:; base-uri 'none'";
}

}

AppConfig build_app_config()
{
    AppConfig config;
    config.product_name = ProductName;
    config.version = ProductVersion;
    config.identifier = ApplicationId;
    config.main_window = WindowConfig {
        .label = "main",
        .title = "Kavelu",
        .page = "index.html",
        .width = 1320,
        .height = 860,
        .min_width = 420,
        .min_height = 320,
        .shell_file_drops = false,
    };
    config.content_security_policy = content_security_policy();
    return config;
}

std::string app_page_url(std::string_view page)
{
    return std::string(AppScheme) + "://" + std::string(AppHost) + "/" + std::string(page);
}

bool is_editor_window_label(std::string_view label)
{
    return label == "main" || label.starts_with("window-");
}

bool is_shell_function_granted(std::string_view label, std::string_view function)
{
    bool event = std::ranges::find(EventFunctions, function) != EventFunctions.end();
    if (is_editor_window_label(label))
        return event || std::ranges::find(EditorFunctions, function) != EditorFunctions.end();
    if (label.starts_with("shot-"))
        return event;
    return false;
}

}

#pragma once

#include <string>
#include <string_view>

namespace kavelu::platform {

/// The scheme the embedded front end is served on, and the host of its origin.
inline constexpr std::string_view AppScheme = "kavelu";
inline constexpr std::string_view AppHost = "app";
inline constexpr std::string_view CaptureScheme = "kavelu-capture";
inline constexpr std::string_view ShotScheme = "kavelu-shot";

struct WindowConfig {
    std::string label;
    std::string title;
    /// The page inside the embedded front end.
    std::string page;
    int width { 0 };
    int height { 0 };
    int min_width { 0 };
    int min_height { 0 };
    /// The shell's own file-drop handling; off so that the page receives every drop.
    bool shell_file_drops { false };
};

/// The fixed description the shell is built from. Nothing in it changes at run time.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig main_window;
    /// Sent as the Content-Security-Policy header of every page of the app scheme.
    std::string content_security_policy;
};

/// The URL of a page of the embedded front end ("kavelu://app/index.html").
std::string app_page_url(std::string_view page);

/// Whether a window with this label may call this shell function. Editor windows
/// ("main", "window-…") get the dialogs, clipboard text and HTML, events, the window
/// title, theme and geometry, answering their own close requests, context menus,
/// relaunch and the updater; screenshot overlays ("shot-…") only the events;
/// every other window (off-screen captures) nothing.
bool is_shell_function_granted(std::string_view label, std::string_view function);

/// Whether the label names an editor window.
bool is_editor_window_label(std::string_view label);

}

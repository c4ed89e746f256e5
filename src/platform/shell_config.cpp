/*
 * Builds front-end addresses and decides from a window's label which shell functions it may call.
 * Names are compared whole against two fixed lists, so a function on neither is refused to every
 * window.
 */
#include "platform/shell_config.h"

#include <algorithm>
#include <array>

namespace kavelu::platform {

namespace {

constexpr std::array<std::string_view, 4> EventFunctions { "event.emit", "event.emit_to", "event.listen", "event.unlisten" };

// The size must equal the number of names: a larger one would leave empty entries at the end, and
// an empty function name would then be granted.
constexpr std::array<std::string_view, 21> EditorFunctions {
    "app.name", "app.version", "app.identifier", "app.appearance",
    "window.set_title", "window.set_theme", "window.set_background_color", "window.destroy",
    "window.geometry", "window.answer_close", "window.set_page_caret", "menu.popup",
    "clipboard.read_text", "clipboard.write_text", "clipboard.write_html",
    "dialog.open", "dialog.save",
    "process.restart",
    "updater.check", "updater.download_and_install", "updater.release",
};

}

std::string app_page_url(std::string_view page)
{
    // The slash is added here, so the page is given without one.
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

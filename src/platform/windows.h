#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

#include <nlohmann/json_fwd.hpp>

namespace kavelu::platform {

/// The event a page gets when the writer asks to close its window (the title bar's
/// close button, the window manager's close key) once the page has said that it
/// answers close requests: the page asks its closing questions and then calls
/// `close_window` itself, or keeps the window open.
inline constexpr std::string_view CloseRequestedEvent = "kavelu:close-requested";

/// One connected monitor: its full area (not only the work area) in physical pixels
/// and its scale factor.
struct Monitor {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
    double scale { 1 };
};

/// Where and how large a new window opens, in logical pixels. Without a size the
/// window takes the editor window's default size; without a position the system
/// places it, unless `centred` asks for the middle of the screen.
struct WindowPlacement {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> x;
    std::optional<double> y;
    bool centred { false };
};

/// The program's windows, as the engine reaches them. Every operation may be called
/// from any thread; the shell performs it on its main loop, in call order.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    /// Un-minimises the window with this label and gives it the focus; nothing when
    /// there is no such window. Nothing else is asked of it.
    virtual void bring_forward(const std::string& label) = 0;
    /// Un-minimises, shows and focuses the window, in that order.
    virtual void present(const std::string& label) = 0;
    /// Sends an event (for example "kavelu:quit") to one window's page.
    virtual void send_event(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;
    /// Sends an event to every page.
    virtual void broadcast_event(const std::string& event, const nlohmann::json& payload) = 0;
    /// Sends one message on a result channel the page opened, after every earlier one.
    virtual void send_channel(const std::string& label, std::uint64_t channel, const nlohmann::json& message) = 0;
    /// The same for a message already written as JSON text, which reaches the page as
    /// written (its keys in their order); false when the window is gone, so its page
    /// takes no more messages.
    virtual bool send_channel_text(const std::string& label, std::uint64_t channel, const std::string& message);
    /// The labels of the windows that exist now (main thread only).
    virtual std::vector<std::string> labels() const = 0;

    // The operations below run on the main loop only and are done when they return.

    /// Builds an editor window with this label showing the front end; `Io` with the
    /// shell's text when it cannot, or when the label is taken.
    virtual Result<void> create_editor_window(const std::string& label, const WindowPlacement& placement) = 0;
    /// Destroys the window without asking its page; `Io` when there is no such window.
    virtual Result<void> destroy_window(const std::string& label) = 0;
    /// Sets the inner size (logical pixels) of an existing window.
    virtual Result<void> resize_window(const std::string& label, double width, double height) = 0;
    /// Moves the outer top-left corner of an existing window (logical pixels).
    virtual Result<void> move_window(const std::string& label, double x, double y) = 0;
    /// Puts an existing window in the middle of its monitor.
    virtual Result<void> centre_window(const std::string& label) = 0;
    /// The connected monitors; empty when the system cannot tell.
    virtual std::vector<Monitor> monitors() const = 0;
};

}

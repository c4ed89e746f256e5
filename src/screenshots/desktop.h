#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kavelu::screenshots {

/// Whether pictures of the screen may be taken.
enum class Permission { Granted, Denied };

/// "Granted" or "Denied", as log lines write it.
std::string_view permission_name(Permission permission);

/// One monitor of a capture, in physical pixels of the virtual desktop.
struct Monitor {
    /// The platform's handle; it names the monitor for one capture only.
    std::uint32_t id { 0 };
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
    double scale { 1 };
    /// Physical pixels per overlay unit.
    double units { 1 };
    bool primary { false };
};

/// One monitor's share of a capture: its description and its picture as PNG.
struct MonitorFrame {
    Monitor monitor;
    std::string png;
    std::uint32_t pixel_width { 0 };
    std::uint32_t pixel_height { 0 };
};

/// A top-level window on the screen when the picture was taken.
struct CapturableWindow {
    std::string title;
    std::string app;
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
    std::uint32_t pid { 0 };
};

struct CaptureResult {
    /// One per monitor, in the platform's order; the index names the overlay.
    std::vector<MonitorFrame> frames;
    /// Front to back.
    std::vector<CapturableWindow> windows;
};

/// Everything the screenshot service needs of the desktop. Every operation may be
/// called from any thread; an implementation guards its own state.
class ScreenshotDesktop {
public:
    virtual ~ScreenshotDesktop() = default;
    virtual Permission permission() = 0;
    /// Blocks until every monitor is taken.
    virtual Result<CaptureResult> capture() = 0;
    /// Makes sure overlay "shot-{n}" exists over each monitor, hidden, and tells its page
    /// that a frame of this generation waits.
    virtual Result<void> prepare_overlays(const std::vector<Monitor>& monitors, std::uint64_t generation) = 0;
    virtual void reveal_overlay(std::uint64_t monitor) = 0;
    virtual void hide_overlays(bool return_focus) = 0;
    virtual Result<void> copy_image(const std::string& png) = 0;
    /// The saved file's path, or nothing when the writer dismissed the dialog.
    virtual Result<std::optional<std::string>> save_image(const std::string& png, const std::string& name) = 0;
    /// Tells a document window that pictures or failed saves wait for it.
    virtual void notify_window(const std::string& label) = 0;
    virtual Result<void> register_shortcut(const std::string& accelerator) = 0;
    virtual void unregister_shortcut(const std::string& accelerator) = 0;
    /// Whether a window with this label exists now.
    virtual bool has_window(const std::string& label) = 0;
};

}

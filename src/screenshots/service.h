#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "records/enumerations.h"
#include "screenshots/desktop.h"
#include "screenshots/recording_desktop.h"
#include "screenshots/shortcut.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::screenshots {

/// Base64 texts longer than this are refused before they are decoded.
inline constexpr std::size_t FinishLimit = 67'108'864;

/// The capture under way.
struct Capture {
    /// The document window the capture belongs to.
    std::string origin;
    std::vector<MonitorFrame> frames;
    std::vector<CapturableWindow> windows;
    std::uint64_t generation { 0 };
    Permission permission { Permission::Granted };
};

/// A save that failed, with the picture it could not save.
struct FailedSave {
    Error error;
    std::string png;
};

/// A picture or a failed save waiting for its document window.
struct WaitingShot {
    std::string window;
    std::variant<std::string, FailedSave> outcome;
};

/// The engine's screenshot state. Locks: the desktop lock (only while a reference is
/// copied or replaced), the capture lock, the waiting lock and the shortcut lock; the
/// capture lock may be held while the session lock is taken or a log line written; the
/// waiting and capture locks are never held together, and no desktop call is made
/// under either.
class ScreenshotService {
public:
    ScreenshotService();

    /// The in-memory desktop made with the engine, kept for its whole life.
    const std::shared_ptr<RecordingScreenshotDesktop> recording;
    std::shared_ptr<ScreenshotDesktop> desktop() const;
    /// Replaces the desktop in use (the shell's set-up step, once).
    void install(std::shared_ptr<ScreenshotDesktop> desktop);

    std::mutex capture_lock;
    std::optional<Capture> capture;
    std::atomic<std::uint64_t> generation { 0 };
    std::mutex waiting_lock;
    std::vector<WaitingShot> waiting;
    std::mutex shortcut_lock;
    ShortcutState shortcut;

private:
    mutable std::shared_mutex m_desktop_lock;
    std::shared_ptr<ScreenshotDesktop> m_desktop;
};

/// The engine's service, made on first use.
ScreenshotService& screenshot_service(Engine& engine);
void log_line(Engine& engine, std::string_view message);

/// `{generation, permission, monitors}` of a capture.
nlohmann::json monitors_json(const Capture& capture);

/// Starts a capture for the window (none: the hot key), or answers the one on screen.
Result<nlohmann::json> start_capture(Engine& engine, const std::optional<std::string>& label);
/// The hot key: closes the capture on screen (null) or starts one.
Result<nlohmann::json> toggle_capture(Engine& engine);
/// The body of the thread each press of the hot key gets.
void toggle_capture_thread(std::shared_ptr<Engine> engine);
void overlay_shown(Engine& engine, std::uint64_t monitor);
void end_capture(Engine& engine, bool return_focus);
void cancel_capture(Engine& engine);
/// `{pictures, failures, unsaved}` waiting for the window, taken out of the list.
nlohmann::json take_screenshots(Engine& engine, const std::string& label);
/// The description of monitor n's frame, or null without a capture.
nlohmann::json describe_monitor_frame(Engine& engine, std::uint64_t monitor);
/// Delivers a finished picture to the clipboard, a file or the capture's window.
Result<nlohmann::json> finish_capture(Engine& engine, records::ShotOutput output, const std::string& png,
                                      const std::string& name);
/// The PNG of frame "{generation}-{index}" of the capture under way.
std::optional<std::string> lookup_shot_frame(Engine& engine, std::string_view name);
/// Registers the hot key with the system unless it is in force already.
Result<nlohmann::json> register_screenshot_shortcut(Engine& engine, const std::string& accelerator);
/// Lets the hot key go while the writer records a new one.
void hold_screenshot_shortcut(Engine& engine);

}

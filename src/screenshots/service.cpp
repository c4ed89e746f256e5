/*
 * Runs a screen capture from the first picture to its delivery. start_capture stores the capture
 * and prepares the overlays, which then ask for their monitor's description and picture and report
 * when they are shown; finishing or cancelling ends the capture. Pictures to insert, and those
 * that could not be saved, wait in a list until the window they are meant for is notified and
 * takes them. Capture, waiting list and shortcut each have their own lock, and no desktop call is
 * made while capture_lock is held.
 */
#include "screenshots/service.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "assets/png_writer.h"
#include "base/error_json.h"
#include "base/json_writer.h"
#include "engine.h"
#include "screenshots/screenshot_log.h"
#include "screenshots/window_filter.h"
#include "session/session_state.h"
#include "text/base64.h"

namespace kavelu::screenshots {

namespace {

constexpr std::string_view Times = "\u00D7";

// Gives the shortest text that reads back as the same double, whatever the locale: 1920.0 becomes
// "1920" and 1.5 stays "1.5".
std::string number(double value)
{
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// JSON has no infinity or NaN, so such values are sent as null.
nlohmann::json json_number(double value)
{
    if (!std::isfinite(value))
        return nullptr;
    return value;
}

// Tells only Denied apart; any other value is sent as "granted". The log uses permission_name
// instead.
std::string_view permission_wire(Permission permission)
{
    return permission == Permission::Denied ? "denied" : "granted";
}

std::string_view output_log_name(records::ShotOutput output)
{
    switch (output) {
    case records::ShotOutput::Clipboard: return "Clipboard";
    case records::ShotOutput::File: return "File";
    case records::ShotOutput::Insert: return "Insert";
    }
    return "Clipboard";
}

std::string_view output_wire(records::ShotOutput output)
{
    // Indexed by the enumerator's value, so the names must stay in the order of the enumerators.
    return records::EnumTraits<records::ShotOutput>::names[static_cast<std::size_t>(output)];
}

bool is_overlay(std::string_view label)
{
    return label.starts_with(session::OverlayLabelPrefix);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since)
{
    // The steady clock keeps a change of the system time out of the measured duration.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

Error bad_image_data()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.imageData"));
}

// A decimal number with at most one leading "+", nothing but ASCII digits, no overflow.
std::optional<std::uint64_t> frame_number(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // Also catches a lone "+", which is empty once the sign is removed.
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, as the product could wrap. With 1844674407370955161 read so
        // far, a next digit 5 gives exactly UINT64_MAX and passes, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The window a finished picture goes to: the capture's origin while it is still a
// document window, else the focused one, else "main".
std::string delivery_window(Engine& engine, ScreenshotDesktop& desktop, const std::string& origin)
{
    if (desktop.has_window(origin))
        return origin;
    auto focused = engine.session.with([](session::SessionState& state) { return state.focused; });
    // The origin has just been found missing, so it isn't asked about again, and an overlay can't
    // receive a picture.
    if (focused != origin && !is_overlay(focused) && desktop.has_window(focused))
        return focused;
    return std::string(session::MainWindowLabel);
}

}

// Calls go to the recording desktop until install() puts another in its place. m_desktop is a copy
// of the pointer in recording, so recording must be declared first in the class: members are
// initialised in declaration order.
ScreenshotService::ScreenshotService()
    : recording(std::make_shared<RecordingScreenshotDesktop>())
    , m_desktop(recording)
{
}

// Returns a copy of the pointer, so a caller keeps its desktop alive even if install() replaces it
// in the meantime.
std::shared_ptr<ScreenshotDesktop> ScreenshotService::desktop() const
{
    std::shared_lock lock(m_desktop_lock);
    return m_desktop;
}

void ScreenshotService::install(std::shared_ptr<ScreenshotDesktop> desktop)
{
    // Declared outside the locked block so that the old desktop, if this was its last owner, is
    // destroyed after the lock is released.
    std::shared_ptr<ScreenshotDesktop> replaced;
    {
        std::unique_lock lock(m_desktop_lock);
        replaced = std::exchange(m_desktop, std::move(desktop));
    }
}

// Creates the service on first use. The reference stays valid after the returned pointer is gone
// because the engine holds one too, so engine.screenshots must not be reset while it is in use.
ScreenshotService& screenshot_service(Engine& engine)
{
    return *engine.screenshots.with([](std::shared_ptr<ScreenshotService>& service) {
        if (!service)
            service = std::make_shared<ScreenshotService>();
        return service;
    });
}

void log_line(Engine& engine, std::string_view message)
{
    append_screenshot_log(engine.data_dir, message);
}

// Takes no lock: a caller that passes the service's own capture must hold capture_lock. The array
// follows the order of the frames, and a position in it is the monitor index that overlays send
// back.
nlohmann::json monitors_json(const Capture& capture)
{
    auto monitors = nlohmann::json::array();
    for (const auto& frame : capture.frames) {
        const auto& m = frame.monitor;
        monitors.push_back({ { "id", m.id }, { "x", json_number(m.x) }, { "y", json_number(m.y) },
                             { "width", json_number(m.width) }, { "height", json_number(m.height) },
                             { "scale", json_number(m.scale) }, { "units", json_number(m.units) },
                             { "primary", m.primary } });
    }
    return { { "generation", capture.generation }, { "permission", permission_wire(capture.permission) },
             { "monitors", std::move(monitors) } };
}

// Starts a capture for a window, or for the hotkey when label is empty. If one is already on
// screen, nothing new is taken and the running capture is described instead, so repeated starts
// share one generation.
Result<nlohmann::json> start_capture(Engine& engine, const std::optional<std::string>& label)
{
    auto& service = screenshot_service(engine);
    std::string starter = label ? *label : "the hotkey";
    {
        std::lock_guard lock(service.capture_lock);
        if (service.capture) {
            log_line(engine, "start from " + starter + ": capture " + std::to_string(service.capture->generation)
                         + " is already on screen");
            return monitors_json(*service.capture);
        }
    }
    auto desktop = service.desktop();
    // Neither the hotkey nor an overlay is a window to deliver to, so the focused window becomes
    // the origin for them.
    std::string target = label && !is_overlay(*label)
        ? *label
        : engine.session.with([](session::SessionState& state) { return state.focused; });
    Permission permission = desktop->permission();
    // Drawn before the pictures are taken, so a failed capture uses up a number and the
    // generations may have gaps.
    std::uint64_t generation = ++service.generation;
    auto started = std::chrono::steady_clock::now();
    std::string prefix = "start " + std::to_string(generation);

    // Stays empty unless permission was granted. The capture is stored and the overlays are
    // prepared even so, with no monitors, and the reply carries the permission.
    CaptureResult taken;
    if (permission == Permission::Granted) {
        auto captured = desktop->capture();
        if (!captured) {
            log_line(engine, prefix + " from " + starter + ": capture failed after " + std::to_string(elapsed_ms(started))
                         + " ms: " + display_error(captured.error()));
            return fail(std::move(captured).error());
        }
        taken = std::move(*captured);
    }
    std::string descriptions;
    for (const auto& frame : taken.frames) {
        const auto& m = frame.monitor;
        if (!descriptions.empty())
            descriptions += "; ";
        descriptions += "(" + number(m.x) + ", " + number(m.y) + ") " + number(m.width) + std::string(Times)
            + number(m.height) + " scale " + number(m.scale) + " units " + number(m.units) + " frame "
            + std::to_string(frame.pixel_width) + std::string(Times) + std::to_string(frame.pixel_height) + " "
            + std::to_string(frame.png.size()) + " bytes";
    }
    // Must come before the frames and windows are moved into the capture, since it reads their
    // counts.
    log_line(engine, prefix + " from " + starter + ": origin " + target + ", permission "
                 + std::string(permission_name(permission)) + ", " + std::to_string(taken.frames.size()) + " monitor(s) ["
                 + descriptions + "], " + std::to_string(taken.windows.size()) + " window(s), captured in "
                 + std::to_string(elapsed_ms(started)) + " ms");

    Capture capture { target, std::move(taken.frames), std::move(taken.windows), generation, permission };
    // The reply and the monitor list are built from the local capture, because once it is stored
    // another request may end it.
    auto reply = monitors_json(capture);
    std::vector<Monitor> monitors;
    for (const auto& frame : capture.frames)
        monitors.push_back(frame.monitor);
    {
        // Stored before the overlays are prepared: an overlay that asks at once would otherwise be
        // told that no capture is under way.
        std::lock_guard lock(service.capture_lock);
        service.capture = std::move(capture);
    }
    // On failure the stored capture is dropped again, or every later start would be answered with
    // a capture that has no overlays.
    if (auto prepared = desktop->prepare_overlays(monitors, generation); !prepared) {
        log_line(engine, prefix + ": preparing the overlays failed: " + display_error(prepared.error()));
        std::lock_guard lock(service.capture_lock);
        service.capture.reset();
        return fail(std::move(prepared).error());
    }
    log_line(engine, prefix + ": overlays prepared and told");
    return reply;
}

// Closes a running capture or starts a new one. The state is copied out and the lock released
// first, because both end_capture and start_capture take capture_lock themselves.
Result<nlohmann::json> toggle_capture(Engine& engine)
{
    auto& service = screenshot_service(engine);
    bool under_way;
    {
        std::lock_guard lock(service.capture_lock);
        under_way = service.capture.has_value();
    }
    if (under_way) {
        log_line(engine, "toggle: a capture is on screen, closing it");
        log_line(engine, "cancel");
        end_capture(engine, true);
        return nlohmann::json(nullptr);
    }
    log_line(engine, "toggle: starting a capture");
    return start_capture(engine, std::nullopt);
}

// Holds the engine by value so that it outlives the thread's work. There is no caller to take an
// error, so it goes to the log and to stderr.
void toggle_capture_thread(std::shared_ptr<Engine> engine)
{
    auto toggled = toggle_capture(*engine);
    if (!toggled) {
        auto text = display_error(toggled.error());
        log_line(*engine, "hotkey failed: " + text);
        std::fprintf(stderr, "Screenshot: %s\n", text.c_str());
    }
}

void overlay_shown(Engine& engine, std::uint64_t monitor)
{
    auto& service = screenshot_service(engine);
    bool under_way;
    {
        std::lock_guard lock(service.capture_lock);
        under_way = service.capture.has_value();
    }
    log_line(engine, "shown monitor " + std::to_string(monitor) + ": capture under way " + (under_way ? "true" : "false"));
    // An overlay may report after the capture was cancelled; revealing it then would leave it on
    // screen with nothing to show.
    if (under_way)
        service.desktop()->reveal_overlay(monitor);
}

// Ends the capture, if there is one, and hides the overlays in either case. Callers pass true for
// return_focus when cancelling or copying to the clipboard, and false where delivery goes on to a
// save or to another window.
void end_capture(Engine& engine, bool return_focus)
{
    auto& service = screenshot_service(engine);
    auto desktop = service.desktop();
    std::optional<Capture> ended;
    {
        std::lock_guard lock(service.capture_lock);
        // Only the swap happens under the lock; the frames with their pictures are freed after it,
        // so other requests don't wait for that.
        ended.swap(service.capture);
    }
    ended.reset();
    desktop->hide_overlays(return_focus);
}

void cancel_capture(Engine& engine)
{
    log_line(engine, "cancel");
    end_capture(engine, true);
}

// Hands out the waiting shots of one window and removes them, while those of other windows stay in
// their order. Entry i of "failures" belongs to entry i of "unsaved", which holds the picture that
// could not be saved; "pictures" is a list of its own.
nlohmann::json take_screenshots(Engine& engine, const std::string& label)
{
    auto& service = screenshot_service(engine);
    auto pictures = nlohmann::json::array();
    auto failures = nlohmann::json::array();
    auto unsaved = nlohmann::json::array();
    std::lock_guard lock(service.waiting_lock);
    std::vector<WaitingShot> rest;
    for (auto& shot : service.waiting) {
        if (shot.window != label) {
            rest.push_back(std::move(shot));
            continue;
        }
        if (auto* png = std::get_if<std::string>(&shot.outcome)) {
            pictures.push_back(text::base64_encode(*png));
        } else {
            auto& failed = std::get<FailedSave>(shot.outcome);
            failures.push_back(error_to_json(failed.error));
            unsaved.push_back(text::base64_encode(failed.png));
        }
    }
    service.waiting = std::move(rest);
    return { { "pictures", std::move(pictures) }, { "failures", std::move(failures) }, { "unsaved", std::move(unsaved) } };
}

nlohmann::json describe_monitor_frame(Engine& engine, std::uint64_t monitor)
{
    auto& service = screenshot_service(engine);
    std::string n = std::to_string(monitor);
    std::lock_guard lock(service.capture_lock);
    if (!service.capture) {
        log_line(engine, "describe monitor " + n + ": no capture under way");
        return nullptr;
    }
    const auto& capture = *service.capture;
    // Inserting is offered only if the origin window has at least one document.
    bool insert = engine.session.with([&](session::SessionState& state) {
        return !session::documents_of_window(state, capture.origin).empty();
    });
    nlohmann::json described { { "generation", capture.generation },
                               { "permission", permission_wire(capture.permission) },
                               { "insert", insert } };
    // Unlike the null above, this answer still tells the generation and the permission. A capture
    // without permission has no frames, so even monitor 0 ends here.
    if (monitor >= capture.frames.size()) {
        log_line(engine, "describe monitor " + n + ": not in capture " + std::to_string(capture.generation)
                     + " (permission " + std::string(permission_name(capture.permission)) + ", "
                     + std::to_string(capture.frames.size()) + " monitor(s))");
        return described;
    }
    const auto& frame = capture.frames[monitor];
    log_line(engine, "describe monitor " + n + ": found in capture " + std::to_string(capture.generation) + ", frame "
                 + std::to_string(frame.pixel_width) + std::string(Times) + std::to_string(frame.pixel_height)
                 + ", insert " + (insert ? "true" : "false"));
    auto windows = nlohmann::json::array();
    for (const auto& window : windows_on_monitor(frame.monitor, capture.windows, static_cast<std::uint32_t>(::getpid()))) {
        windows.push_back({ { "x", json_number(window.x) }, { "y", json_number(window.y) },
                            { "width", json_number(window.width) }, { "height", json_number(window.height) },
                            { "title", window.title }, { "app", window.app } });
    }
    const auto& m = frame.monitor;
    // The name that lookup_shot_frame takes apart again: monitor 1 of generation 7 is "7-1".
    described["frame"] = std::to_string(capture.generation) + "-" + n;
    // Divided by the monitor's units, so a width of 3840 with units 2 is sent as 1920; the pixel
    // sizes below are those of the picture itself.
    described["width"] = json_number(m.width / m.units);
    described["height"] = json_number(m.height / m.units);
    described["scale"] = json_number(m.scale);
    described["pixelWidth"] = frame.pixel_width;
    described["pixelHeight"] = frame.pixel_height;
    described["windows"] = std::move(windows);
    return described;
}

namespace {

// Checks the picture, then delivers it by the chosen output. An error returned from here leaves
// the capture on screen, so the user can try again; once the capture has ended, a failed save is
// reported inside a normal reply.
Result<nlohmann::json> deliver(Engine& engine, records::ShotOutput output, const std::string& text, const std::string& name)
{
    auto& service = screenshot_service(engine);
    // Measured on the base64 text, before memory is spent on decoding. The "64 MiB" in the message
    // is plain text and has to be changed along with FinishLimit.
    if (text.size() > FinishLimit) {
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_label("subject", "backend.imageData")
                                         .message_with_str("limit", "64 MiB")));
    }
    auto png = text::base64_decode(text);
    if (!png || !assets::has_png_signature(*png))
        return fail(bad_image_data());
    std::string origin;
    {
        std::lock_guard lock(service.capture_lock);
        if (!service.capture)
            return fail(bad_image_data());
        // Copied out because the capture may be gone by the time the delivery window is chosen.
        origin = service.capture->origin;
    }
    auto desktop = service.desktop();
    nlohmann::json reply { { "output", output_wire(output) } };
    switch (output) {
    case records::ShotOutput::Clipboard:
        // A failed copy returns here, ahead of end_capture, and so keeps the overlays open.
        TRY(desktop->copy_image(*png));
        end_capture(engine, true);
        return reply;
    case records::ShotOutput::File: {
        // The overlays go before the save begins, so a failure can no longer be shown there and
        // has to reach a document window.
        end_capture(engine, false);
        auto saved = desktop->save_image(*png, name);
        if (saved) {
            // A save can succeed without giving a path, which is answered as null.
            reply["path"] = *saved ? nlohmann::json(**saved) : nlohmann::json(nullptr);
            return reply;
        }
        // Chosen after the save, so a window closed in the meantime isn't picked as the origin.
        std::string window = delivery_window(engine, *desktop, origin);
        {
            std::lock_guard lock(service.waiting_lock);
            service.waiting.push_back({ window, FailedSave { std::move(saved).error(), std::move(*png) } });
        }
        // Told only once the shot is in the list, since the window may call take_screenshots right
        // away.
        desktop->notify_window(window);
        reply["window"] = window;
        reply["failed"] = true;
        return reply;
    }
    case records::ShotOutput::Insert: {
        std::string window = delivery_window(engine, *desktop, origin);
        {
            std::lock_guard lock(service.waiting_lock);
            service.waiting.push_back({ window, std::move(*png) });
        }
        end_capture(engine, false);
        desktop->notify_window(window);
        reply["window"] = window;
        return reply;
    }
    }
    // Reached only for a value outside the three enumerators; the capture then stays open.
    return reply;
}

}

// Delivers the picture and logs the outcome either way. The log gets the length of the base64
// text, not the text itself.
Result<nlohmann::json> finish_capture(Engine& engine, records::ShotOutput output, const std::string& png,
                                      const std::string& name)
{
    auto finished = deliver(engine, output, png, name);
    std::string head = "finish " + std::string(output_log_name(output)) + ": " + std::to_string(png.size()) + " base64 bytes, ";
    if (finished)
        log_line(engine, head + json::write_json(*finished));
    else
        log_line(engine, head + "failed: " + display_error(finished.error()));
    return finished;
}

// Finds the PNG for a name such as "7-1". The split is at the first dash, so "7-1-2" fails because
// "1-2" is not a number. The generation must match the running capture, so a name left from an
// earlier one finds nothing rather than a newer picture. The result is a copy and outlives the
// lock.
std::optional<std::string> lookup_shot_frame(Engine& engine, std::string_view name)
{
    auto dash = name.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto generation = frame_number(name.substr(0, dash));
    auto index = frame_number(name.substr(dash + 1));
    if (!generation || !index)
        return std::nullopt;
    auto& service = screenshot_service(engine);
    std::lock_guard lock(service.capture_lock);
    if (!service.capture || service.capture->generation != *generation || *index >= service.capture->frames.size())
        return std::nullopt;
    return service.capture->frames[*index].png;
}

Result<nlohmann::json> register_screenshot_shortcut(Engine& engine, const std::string& accelerator)
{
    if (!is_valid_accelerator(accelerator)) {
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "ui.screenshotShortcut")));
    }
    auto& service = screenshot_service(engine);
    auto desktop = service.desktop();
    // Held across the desktop calls, so that a hold can't come between dropping the old shortcut
    // and registering the new one.
    std::lock_guard lock(service.shortcut_lock);
    auto& state = service.shortcut;
    // Nothing to change, so the working shortcut isn't dropped and registered anew.
    if (state.registered && state.accelerator == accelerator)
        return nlohmann::json { { "registered", true } };
    auto previous = std::exchange(state.accelerator, std::nullopt);
    // After a hold, registered is false, so the shortcut that was let go isn't unregistered a
    // second time.
    if (state.registered && previous)
        desktop->unregister_shortcut(*previous);
    auto registered = desktop->register_shortcut(accelerator);
    if (registered)
        log_line(engine, "shortcut " + accelerator + ": registered");
    else
        log_line(engine, "shortcut " + accelerator + ": not registered: " + display_error(registered.error()));
    state.registered = registered.has_value();
    // Kept even if the desktop refused it. With registered false, the same accelerator is tried
    // again on the next request.
    state.accelerator = accelerator;
    return nlohmann::json { { "registered", state.registered } };
}

void hold_screenshot_shortcut(Engine& engine)
{
    auto& service = screenshot_service(engine);
    std::lock_guard lock(service.shortcut_lock);
    auto desktop = service.desktop();
    auto& state = service.shortcut;
    if (state.accelerator && state.registered) {
        log_line(engine, "shortcut " + *state.accelerator + ": let go while a new one is recorded");
        desktop->unregister_shortcut(*state.accelerator);
    }
    // The accelerator itself is kept, so asking for the same one again registers it instead of
    // stopping at the early answer.
    state.registered = false;
}

}

/*
 * Connects the screenshot requests to the capture service: each handler reads its payload, if it
 * has one, calls one service function and answers in JSON. A payload struct and its RecordTraits
 * specialisation together describe one request shape. The check functions and the handlers name
 * the same struct, so a change to its fields reaches both at once. Service functions without a
 * result are answered with null.
 */
#include "screenshots/requests.h"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/enumeration.h"
#include "base/payload.h"
#include "base/record.h"
#include "records/enumerations.h"
#include "screenshots/service.h"

namespace kavelu::screenshots {

namespace {

struct ScreenshotFrameRequest {
    /// The index of the monitor whose overlay asks.
    std::uint64_t monitor = 0;
};
struct ScreenshotShownRequest {
    std::uint64_t monitor = 0;
};
struct ScreenshotFinishRequest {
    records::ShotOutput output = records::ShotOutput::Clipboard;
    /// The picture as PNG in base64, without a data-URL prefix.
    std::string png;
    std::string name;
};
struct ScreenshotShortcutRequest {
    /// In the shell's notation ("Control+Alt+S").
    std::string accelerator;
};
struct ScreenshotLogRequest {
    std::string message;
};

}

}

namespace kavelu::records {

// The specialisations stand in the template's own namespace and ahead of the functions below,
// because an explicit specialisation must be declared before the first use that would instantiate
// it.
template<> struct RecordTraits<screenshots::ScreenshotFrameRequest> {
    using R = screenshots::ScreenshotFrameRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotFrame";
    // The string is the key in the payload and the pointer is where the value lands, so renaming
    // the member leaves the request format alone while changing the string breaks its senders.
    static constexpr auto fields = std::make_tuple(required<Usize>("monitor", &R::monitor));
};
template<> struct RecordTraits<screenshots::ScreenshotShownRequest> {
    using R = screenshots::ScreenshotShownRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotShown";
    static constexpr auto fields = std::make_tuple(required<Usize>("monitor", &R::monitor));
};
template<> struct RecordTraits<screenshots::ScreenshotFinishRequest> {
    using R = screenshots::ScreenshotFinishRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotFinish";
    static constexpr auto fields = std::make_tuple(
        required("output", &R::output), required("png", &R::png), required("name", &R::name));
};
template<> struct RecordTraits<screenshots::ScreenshotShortcutRequest> {
    using R = screenshots::ScreenshotShortcutRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotShortcut";
    static constexpr auto fields = std::make_tuple(required("accelerator", &R::accelerator));
};
template<> struct RecordTraits<screenshots::ScreenshotLogRequest> {
    using R = screenshots::ScreenshotLogRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotLog";
    static constexpr auto fields = std::make_tuple(required("message", &R::message));
};

}

namespace kavelu::screenshots {

PayloadVerdict check_screenshot_frame(const RequestPayload& request)
{
    return check_payload_as<ScreenshotFrameRequest>(request);
}

PayloadVerdict check_screenshot_shown(const RequestPayload& request)
{
    return check_payload_as<ScreenshotShownRequest>(request);
}

PayloadVerdict check_screenshot_finish(const RequestPayload& request)
{
    return check_payload_as<ScreenshotFinishRequest>(request);
}

PayloadVerdict check_screenshot_shortcut(const RequestPayload& request)
{
    return check_payload_as<ScreenshotShortcutRequest>(request);
}

PayloadVerdict check_screenshot_log(const RequestPayload& request)
{
    return check_payload_as<ScreenshotLogRequest>(request);
}

// The window label is passed on even if an overlay asks; start_capture then looks for another
// origin window itself.
Result<nlohmann::json> run_screenshot_start(const RequestPayload&, Engine& engine, const std::string& window)
{
    return start_capture(engine, window);
}

Result<nlohmann::json> run_screenshot_frame(const RequestPayload& request, Engine& engine, const std::string&)
{
    // A payload that can't be read returns its error here, before the service is touched.
    auto payload = TRY(payload_of<ScreenshotFrameRequest>(request));
    // An index past the last monitor is not an error: the answer then lacks the frame keys.
    return describe_monitor_frame(engine, payload.monitor);
}

Result<nlohmann::json> run_screenshot_shown(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<ScreenshotShownRequest>(request));
    // A late report, after the capture has ended, is only logged and still gets null.
    overlay_shown(engine, payload.monitor);
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_screenshot_finish(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<ScreenshotFinishRequest>(request));
    // The picture is still base64 text here; its size and content are checked further down.
    return finish_capture(engine, payload.output, payload.png, payload.name);
}

Result<nlohmann::json> run_screenshot_cancel(const RequestPayload&, Engine& engine, const std::string&)
{
    // Also works with no capture under way: the overlays are told to hide all the same.
    cancel_capture(engine);
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_screenshot_take(const RequestPayload&, Engine& engine, const std::string& window)
{
    // Empties this window's waiting list, so asking twice gives the pictures once.
    return take_screenshots(engine, window);
}

Result<nlohmann::json> run_screenshot_shortcut(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<ScreenshotShortcutRequest>(request));
    // A shortcut that the desktop refuses comes back as "registered": false; an invalid
    // accelerator is an error.
    return register_screenshot_shortcut(engine, payload.accelerator);
}

Result<nlohmann::json> run_screenshot_shortcut_hold(const RequestPayload&, Engine& engine, const std::string&)
{
    hold_screenshot_shortcut(engine);
    return nlohmann::json(nullptr);
}

// An X11 desktop has no screen-capture permission page to open: the capture is
// cancelled and the answer is null.
Result<nlohmann::json> run_screenshot_settings(const RequestPayload&, Engine& engine, const std::string&)
{
    cancel_capture(engine);
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_screenshot_log(const RequestPayload& request, Engine& engine, const std::string& window)
{
    auto payload = TRY(payload_of<ScreenshotLogRequest>(request));
    // The prefix counts towards the log's length limit: "hi" from "main" becomes "page main: hi".
    log_line(engine, "page " + window + ": " + payload.message);
    return nlohmann::json(nullptr);
}

}

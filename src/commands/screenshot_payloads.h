/*
 * Describes the payloads of the screenshot kinds as plain structs, each paired with a table that
 * ties JSON keys to members. Every key in these tables is required, so the initial values in the
 * structs only hold until the reader writes the members and do not stand in for a missing key.
 */
#pragma once

#include <cstdint>
#include <string>

#include "commands/payload_check.h"
#include "records/enumeration.h"
#include "records/enumerations.h"
#include "records/record.h"

namespace kavelu::commands {

struct ScreenshotFrameRequest {
    /// The index of the monitor whose overlay asks.
    std::uint64_t monitor = 0;
};
// Has the same shape as ScreenshotFrameRequest but stays a type of its own, because the field
// table and its variant name are looked up by type.
struct ScreenshotShownRequest {
    std::uint64_t monitor = 0;
};
struct ScreenshotFinishRequest {
    // `Clipboard` is no fallback: a payload without `output` is refused.
    records::ShotOutput output = records::ShotOutput::Clipboard;
    /// The picture as PNG in base64, without a data-URL prefix.
    std::string png;
    // Required for every output, the clipboard included.
    std::string name;
};
struct ScreenshotShortcutRequest {
    /// In the shell's notation ("Control+Alt+S").
    std::string accelerator;
};
struct ScreenshotLogRequest {
    std::string message;
};

/// The screenshot kinds' payload check; none for any other kind.
PayloadCheck check_screenshot_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::ScreenshotFrameRequest> {
    using R = commands::ScreenshotFrameRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotFrame";
    // Usize is given explicitly, in place of the reading that the member's own type,
    // std::uint64_t, would select.
    static constexpr auto fields = std::make_tuple(required<Usize>("monitor", &R::monitor));
};
template<> struct RecordTraits<commands::ScreenshotShownRequest> {
    using R = commands::ScreenshotShownRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotShown";
    static constexpr auto fields = std::make_tuple(required<Usize>("monitor", &R::monitor));
};
template<> struct RecordTraits<commands::ScreenshotFinishRequest> {
    using R = commands::ScreenshotFinishRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotFinish";
    static constexpr auto fields = std::make_tuple(
        required("output", &R::output), required("png", &R::png), required("name", &R::name));
};
template<> struct RecordTraits<commands::ScreenshotShortcutRequest> {
    using R = commands::ScreenshotShortcutRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotShortcut";
    static constexpr auto fields = std::make_tuple(required("accelerator", &R::accelerator));
};
template<> struct RecordTraits<commands::ScreenshotLogRequest> {
    using R = commands::ScreenshotLogRequest;
    static constexpr std::string_view name = "variant Request::ScreenshotLog";
    static constexpr auto fields = std::make_tuple(required("message", &R::message));
};

}

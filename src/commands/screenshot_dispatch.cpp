/*
 * Picks the record type for each screenshot kind that carries a payload and returns the verdict of
 * reading it; the decoded value is dropped.
 */
#include "commands/screenshot_payloads.h"

namespace kavelu::commands {

PayloadCheck check_screenshot_payload(const Request& request)
{
    switch (request.kind) {
    case RequestKind::ScreenshotFrame:
        return check_payload_as<ScreenshotFrameRequest>(request);
    case RequestKind::ScreenshotShown:
        return check_payload_as<ScreenshotShownRequest>(request);
    case RequestKind::ScreenshotFinish:
        return check_payload_as<ScreenshotFinishRequest>(request);
    case RequestKind::ScreenshotShortcut:
        return check_payload_as<ScreenshotShortcutRequest>(request);
    case RequestKind::ScreenshotLog:
        return check_payload_as<ScreenshotLogRequest>(request);
    default:
        // Unit kinds such as ScreenshotStart end here too, having no payload.
        return std::nullopt;
    }
}

}

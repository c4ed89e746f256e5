#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::publish {

/// Payload checks, one per kind with a payload.
PayloadVerdict check_publish_presets(const RequestPayload& request);
PayloadVerdict check_publish_preview(const RequestPayload& request);
PayloadVerdict check_publish_copy(const RequestPayload& request);
PayloadVerdict check_publish_long_image(const RequestPayload& request);
PayloadVerdict check_publish_long_image_save(const RequestPayload& request);
PayloadVerdict check_publish_site_write(const RequestPayload& request);
PayloadVerdict check_publish_test_kit(const RequestPayload& request);
PayloadVerdict check_clipboard_image(const RequestPayload& request);

/// `publishPresets`: the destinations, the last choice and the site folders.
Result<nlohmann::json> run_publish_presets(const RequestPayload& request, Engine& engine, const std::string& window);
/// `publishPreview` and `publishCopy`: the render's reply with its page or clipboard form.
Result<nlohmann::json> run_publish_preview(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_publish_copy(const RequestPayload& request, Engine& engine, const std::string& window);
/// `publishSiteWrite`: the post and its pictures in a static site's folder.
Result<nlohmann::json> run_publish_site_write(const RequestPayload& request, Engine& engine, const std::string& window);
/// `publishTestKit`: the paste test kit in a new dated folder.
Result<nlohmann::json> run_publish_test_kit(const RequestPayload& request, Engine& engine, const std::string& window);
/// `publishLongImage` (the pages as Base64 PNG) and `publishLongImageSave` (the pages
/// written as files into the request's folder).
Result<nlohmann::json> run_publish_long_image(const RequestPayload& request, Engine& engine, const std::string& window);
Result<nlohmann::json> run_publish_long_image_save(const RequestPayload& request, Engine& engine,
                                                   const std::string& window);
/// `clipboardImage`: the cited picture as Base64 PNG, one JSON string.
Result<nlohmann::json> run_clipboard_image(const RequestPayload& request, Engine& engine, const std::string& window);

}

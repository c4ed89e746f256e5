#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/uri_scheme.h"

namespace kavelu::webui {

/// The generated HTML pages that off-screen web views load from "kavelu-capture".
/// A page stays registered until its owner removes it, so a reload gets it again.
void register_capture_page(const std::string& key, std::string html);
void remove_capture_page(const std::string& key);
/// A copy of the page registered under the key, if any.
std::optional<std::string> take_capture_page(const std::string& key);

/// How many pages are registered now.
std::size_t capture_page_count();

/// The policy every capture page is served with, whatever its own says: no script, no
/// load from anywhere but the page itself and embedded pictures and fonts.
inline constexpr std::string_view CapturePagePolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; base-uri 'none'; form-action 'none'";

/// The capture scheme's answer: the page with "no-store" and the capture policy, or
/// 404 with an empty body.
platform::SchemeResponse serve_capture_page(const platform::SchemeRequest& request);

/// The shot scheme's answer for a frame looked up by the screenshot service: the PNG,
/// or 404; both open to every origin and never cached.
platform::SchemeResponse shot_frame_response(const std::optional<std::string>& png);

}

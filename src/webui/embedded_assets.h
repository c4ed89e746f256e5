#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/uri_scheme.h"

namespace kavelu::webui {

/// One file of the built front end, compressed with zstd at build time.
struct EmbeddedAsset {
    std::string_view path;
    std::string_view mime_type;
    std::string_view compressed;
    std::size_t size;
};

/// The front end the program was built with (generated from ui/dist; linked only
/// into the program, so tests hand their own tables to `serve_app_asset`).
std::span<const EmbeddedAsset> embedded_assets();

/// The asset at `path` ("/" is "index.html"), or null.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

/// The answer of the app scheme: the asset with its type and, for pages, the content
/// security policy as a header; 404 with an empty body for a path that names none.
platform::SchemeResponse serve_app_asset(std::span<const EmbeddedAsset> assets, std::string_view path,
                                         const std::string& content_security_policy);

}

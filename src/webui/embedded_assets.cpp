/*
 * Serves the front end's files from a table in memory. A request path is reduced to a plain asset
 * name, looked up, and the match is unpacked anew for each request. Nothing is cached or shared
 * here, and an asset that does not unpack to its recorded size gives a 500 instead of damaged
 * content.
 */
#include "webui/embedded_assets.h"

#include <zstd.h>

namespace kavelu::webui {

namespace {

platform::SchemeResponse not_found()
{
    platform::SchemeResponse response;
    response.status = 404;
    response.content_type = "text/plain";
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path)
{
    // "//app.js?v=2" becomes "app.js". The empty check comes after the cut, so "/?x" leads to
    // "index.html" as well.
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (auto end = path.find_first_of("?#"); end != std::string_view::npos)
        path = path.substr(0, end);
    if (path.empty())
        path = "index.html";
    for (const auto& asset : assets) {
        if (asset.path == path)
            return &asset;
    }
    return nullptr;
}

platform::SchemeResponse serve_app_asset(std::span<const EmbeddedAsset> assets, std::string_view path,
                                         const std::string& content_security_policy)
{
    const EmbeddedAsset* asset = find_asset(assets, path);
    if (!asset)
        return not_found();
    platform::SchemeResponse response;
    // zstd writes into a buffer the caller provides, so the body gets its full recorded size
    // beforehand.
    response.body.resize(asset->size);
    std::size_t size = ZSTD_decompress(response.body.data(), response.body.size(),
                                       asset->compressed.data(), asset->compressed.size());
    // An output shorter than recorded is no zstd error, yet it would leave zero bytes at the end
    // of the body.
    if (ZSTD_isError(size) || size != asset->size) {
        // Starts afresh to drop the partly written body.
        response = {};
        response.status = 500;
        response.content_type = "text/plain";
        return response;
    }
    response.content_type = std::string(asset->mime_type);
    response.headers.emplace_back("Content-Security-Policy", content_security_policy);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return response;
}

}

/*
 * Packs a small style sheet with zstd, serves it from a one-entry table and checks that the answer
 * holds the unpacked text and both type headers.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>

#include "webui/embedded_assets.h"

using namespace kavelu;

// A style sheet sent with nosniff is only applied when its type is among the headers.
TEST(AppAssets, CarryTheirTypeAmongTheHeaders)
{
    std::string sheet = ".topbar{height:40px}";
    std::string packed(ZSTD_compressBound(sheet.size()), '\0');
    // The buffer starts at the worst-case size and is cut to the length really written.
    packed.resize(ZSTD_compress(packed.data(), packed.size(), sheet.data(), sheet.size(), 3));
    // The asset's name lacks the leading slash of the request path.
    const webui::EmbeddedAsset table[] = { { "assets/index.css", "text/css; charset=utf-8", packed, sheet.size() } };

    auto response = webui::serve_app_asset(table, "/assets/index.css", "default-src 'self'");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body, sheet);
    auto has = [&](std::string name, std::string value) {
        return std::ranges::find(response.headers, std::pair { name, value }) != response.headers.end();
    };
    EXPECT_TRUE(has("Content-Type", "text/css; charset=utf-8"));
    EXPECT_TRUE(has("X-Content-Type-Options", "nosniff"));
}

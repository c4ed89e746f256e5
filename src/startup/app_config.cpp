#include "startup/app_config.h"

#include "startup/data_folder.h"

namespace kavelu::startup {

namespace {

std::string content_security_policy()
{
    // The asset and command hosts of the shell's own schemes on this platform; commands
    // travel as script messages here, so the connect sources keep the frame server
    // reachable and let the page read its own files ('self': the formula and Korean
    // fonts an export carries inside its page). The bundled font sheets hold their
    // smallest faces as `data:` URLs, so fonts come from the page's own files and
    // those.
    const std::string asset_host = "asset://localhost";
    const std::string command_host = "ipc://localhost";
    const std::string shot_host = std::string(platform::ShotScheme) + "://localhost";
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: data: asset: "
        + asset_host + "; font-src 'self' data:; connect-src 'self' ipc: " + command_host + " "
        + std::string(platform::ShotScheme) + ": " + shot_host + "; object-src 'none'; frame-src about:; base-uri 'none'";
}

}

platform::AppConfig build_app_config()
{
    platform::AppConfig config;
    config.product_name = ProductName;
    config.version = ProductVersion;
    config.identifier = ApplicationId;
    config.main_window = platform::WindowConfig {
        .label = "main",
        .title = "Kavelu",
        .page = "index.html",
        .width = 1320,
        .height = 860,
        .min_width = 420,
        .min_height = 320,
        .shell_file_drops = false,
    };
    config.content_security_policy = content_security_policy();
    return config;
}

}

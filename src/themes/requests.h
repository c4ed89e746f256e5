#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::themes {

PayloadVerdict check_duplicate_theme(const RequestPayload& request);

/// `themes`: every user theme of the data folder, read afresh; never fails.
Result<nlohmann::json> run_themes(const RequestPayload& request, Engine& engine, const std::string& window);
/// `duplicateTheme`: the new theme's id, the watches refreshed to cover it.
Result<nlohmann::json> run_duplicate_theme(const RequestPayload& request, Engine& engine, const std::string& window);
/// `revealThemes`: the themes folder made and shown in the file manager; its path.
Result<nlohmann::json> run_reveal_themes(const RequestPayload& request, Engine& engine, const std::string& window);

}

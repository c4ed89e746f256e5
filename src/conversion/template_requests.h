#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::conversion {

/// `exportTemplates`: the built-in templates in list order, each {id, lang, name,
/// standard}; no document is involved, so there is nothing to check.
Result<nlohmann::json> run_export_templates(const RequestPayload& request, Engine& engine, const std::string& window);

}

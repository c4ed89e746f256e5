#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"
#include "engine.h"

namespace kavelu::assets {

/// Payload checks, one per kind with a payload.
PayloadVerdict check_asset_import(const RequestPayload& request);
PayloadVerdict check_prepare_assets(const RequestPayload& request);
PayloadVerdict check_image(const RequestPayload& request);


/// `assetImport`: stores a picture in the document's asset folder; {"src", "name"}.
Result<nlohmann::json> run_asset_import(const RequestPayload& request, Engine& engine, const std::string& window);
/// `prepareAssets`: the link changes and copies a save to another folder needs.
Result<nlohmann::json> run_prepare_assets(const RequestPayload& request, Engine& engine, const std::string& window);
/// `image`: a picture the document cites, as a `data:` URL.
Result<nlohmann::json> run_image(const RequestPayload& request, Engine& engine, const std::string& window);

}

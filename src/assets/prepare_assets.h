#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/result.h"
#include "documents/document.h"
#include "engine.h"

namespace kavelu::assets {

/// A text change in UTF-16 code units of the whole text.
struct AssetChange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::string insert;
    bool operator==(const AssetChange&) const = default;
};

/// What a save to another folder needs done to the document's picture links first.
struct PreparedAssets {
    std::uint64_t revision = 0;
    std::vector<AssetChange> changes;
    /// One for each picture that was not found.
    std::vector<Error> warnings;
};

/// {"revision", "changes": [{"from", "to", "insert"}], "warnings": [error objects]}.
nlohmann::json write_prepared_assets(const PreparedAssets& prepared);

/// Copies every local picture the document links into the "assets" folder beside
/// `path` (each distinct target once, under a name that replaces no file) and gives
/// the changes that point the links at the copies. A save within the document's own
/// folder needs nothing. The caller holds the document's lock; the document is not
/// changed.
Result<PreparedAssets> prepare_assets(Engine& engine, const filesystem::Document& document, const std::string& path);

}

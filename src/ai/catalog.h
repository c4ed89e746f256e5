#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::database {
class Database;
}

namespace kavelu::ai {

enum class ModelStatus : std::uint8_t { Ok, Deprecated, Disabled };

struct Model {
    std::string id;
    std::string name;
    bool recommended = false;
    ModelStatus status = ModelStatus::Ok;
    std::optional<std::string> replacement;
    std::uint64_t context = 0;
    bool operator==(const Model&) const = default;
};

struct Models {
    std::vector<Model> models;
    bool operator==(const Models&) const = default;
};

/// Which models each provider offers. Only a copy that reads and passes
/// `validate_catalog` is ever in force.
struct Catalog {
    std::optional<std::string> note;
    std::uint32_t version = 0;
    std::string updated;
    std::map<std::string, Models> providers;
    bool operator==(const Catalog&) const = default;
};

/// The address of the served copy; a constant of the program.
inline constexpr std::string_view CatalogUrl = "https://kavelu.ai/api/ai-catalog.json";

/// Reads and checks a catalogue text; any failure is `Invalid` "AI model catalogue".
Result<Catalog> parse_ai_catalog(std::string_view text);
Result<void> validate_catalog(const Catalog& catalog);
/// The built-in copy, read and checked anew.
Catalog builtin_catalog();
/// The copy in force: the stored one when it reads, passes and is newer than the
/// built-in one; the built-in one otherwise. Never fails.
Catalog load_ai_catalog(Engine& engine);
Catalog load_ai_catalog(database::Database* database);
/// The first recommended model of the provider whose status is ok.
std::optional<std::string> default_catalog_model(const Catalog& catalog, std::string_view provider);
std::optional<std::string> default_catalog_model(Engine& engine, std::string_view provider);

/// The reply form.
nlohmann::json write_ai_catalog(const Catalog& catalog);

}

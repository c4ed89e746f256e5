#pragma once

#include <functional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/json_text.h"

namespace kavelu::database {

/// One declared member of a record read from JSON.
struct MemberReader {
    std::string_view key;
    /// Missing members of a required kind are refused ("missing field"); the others
    /// keep the record's default.
    bool required;
    std::function<JsonReadResult(const nlohmann::ordered_json&)> read;
};

/// Reads a record given either as an object (members in any order, unknown keys
/// skipped) or as an array of its members in declared order (trailing optional
/// members may be left out; surplus elements are "trailing characters").
JsonReadResult read_struct(const nlohmann::ordered_json& value, std::string_view name, std::span<const MemberReader> members);

}

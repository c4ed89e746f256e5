#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/result.h"
#include "database/span_json.h"

namespace kavelu::database {

/// The description of an unsaved document kept for crash recovery.
struct Recovery {
    std::string id;
    std::optional<std::string> path;
    std::string name;
    bool bom = false;
    std::string eol = "LF";
    /// "markdown" or "text".
    std::string kind = "markdown";
    std::string encoding = "UTF-8";
    /// Unix seconds of the last journaled edit; filled in on listing.
    std::optional<std::int64_t> edited;

    bool operator==(const Recovery&) const = default;
};

/// The unsaved text's authorship: the revision at which the spans hold.
struct RecoveryAuthorship {
    std::uint64_t revision = 0;
    std::vector<Span> spans;

    bool operator==(const RecoveryAuthorship&) const = default;
};

/// The record as compact JSON, keys in declared order.
std::string recovery_to_json(const Recovery& recovery);
/// Reads the record from an object or from an array of its values in order.
Result<Recovery> recovery_from_json(std::string_view text);

std::string recovery_authorship_to_json(const RecoveryAuthorship& authorship);
Result<RecoveryAuthorship> recovery_authorship_from_json(std::string_view text);

}

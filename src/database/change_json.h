#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/result.h"

namespace kavelu::database {

/// One change of a simultaneous edit: UTF-16 offsets of the text before the
/// list, and the inserted text.
struct Change {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::string insert;

    bool operator==(const Change&) const = default;
};

/// The compact JSON array of the changes, keys `from`, `to`, `insert`; an empty
/// list is "[]".
std::string changes_to_json(const std::vector<Change>& changes);

/// Reads a whole text as a change list (each change an object or a
/// three-element array); a failure is the `Invalid` engine error.
Result<std::vector<Change>> changes_from_json(std::string_view text);

}

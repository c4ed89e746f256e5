#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/edit_records.h"

namespace kavelu::database {

using Change = records::Change;

/// The compact JSON array of the changes, keys `from`, `to`, `insert`; an empty
/// list is "[]". Text that is not valid UTF-8 cannot be written (`Invalid`).
Result<std::string> changes_to_json(const std::vector<Change>& changes);

/// Reads a whole text as a change list; a failure is the `Invalid` engine error.
Result<std::vector<Change>> changes_from_json(std::string_view text);

}

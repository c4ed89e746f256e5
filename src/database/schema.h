#pragma once

#include "base/result.h"

namespace kavelu::database {

class Connection;

/// The schema version written into `user_version` at every open; never read back.
inline constexpr int SchemaVersion = 3;

/// The schema batch, run at every open: pragmas, the twelve tables and three
/// indexes, each created only when missing, and the version stamp.
Result<void> apply_schema(Connection& connection);

/// Adds, in order, the columns that files of earlier versions lack. Each step
/// probes the table and alters it only when the column is missing.
Result<void> migrate(Connection& connection);

}

#pragma once

#include <string>

#include "base/error.h"

struct sqlite3;

namespace kavelu::database {

/// The `Database` engine error carrying the database library's own description
/// of the connection's latest failure.
Error database_error(sqlite3* connection);

/// The `Database` engine error for a failure described by the caller (a column of
/// the wrong type, a path that is not UTF-8).
Error database_error(std::string text);

}

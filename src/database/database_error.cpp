/*
 * Builds database errors from SQLite's latest message or from the caller's own text.
 */
#include "database/database_error.h"

#include <sqlite3.h>

namespace kavelu::database {

Error database_error(sqlite3* connection)
{
    // SQLite leaves the handle null when it cannot allocate a connection.
    if (!connection)
        return Error::database("out of memory");
    return Error::database(sqlite3_errmsg(connection));
}

Error database_error(std::string text) { return Error::database(std::move(text)); }

}

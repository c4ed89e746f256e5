/*
 * Owns one SQLite handle together with the cache its statements come from. The constructor
 * receives a handle that `open` has already configured, so a connection never exists half set up.
 * Failures are described from the handle's latest error.
 */
#include "database/connection.h"

#include <sqlite3.h>

#include "database/database_error.h"

namespace kavelu::database {

Connection::Connection(sqlite3* handle)
    : m_handle(handle)
    , m_cache(handle)
{
}

Connection::~Connection()
{
    // The cache member is destroyed only after this body, when the handle is already closed, so it
    // is emptied first. `sqlite3_close_v2` puts off the real close while unfinalised statements
    // remain.
    m_cache.clear();
    sqlite3_close_v2(m_handle);
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path)
{
    sqlite3* handle = nullptr;
    int const flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails; the error is read from it
        // before it is closed.
        auto error = database_error(handle);
        sqlite3_close_v2(handle);
        return fail(std::move(error));
    }
    sqlite3_extended_result_codes(handle, 1);
    if (sqlite3_busy_timeout(handle, BusyTimeoutMs) != SQLITE_OK) {
        auto error = database_error(handle);
        sqlite3_close_v2(handle);
        return fail(std::move(error));
    }
    return std::unique_ptr<Connection>(new Connection(handle));
}

Result<Statement> Connection::prepare(std::string_view sql) { return m_cache.prepare(sql); }

Result<void> Connection::execute(const char* batch)
{
    if (sqlite3_exec(m_handle, batch, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(database_error(m_handle));
    return {};
}

Result<std::int64_t> Connection::query_integer(std::string_view sql)
{
    auto statement = TRY(prepare(sql));
    if (!TRY(statement.step()))
        return fail(database_error(std::string("Query returned no rows")));
    return statement.integer(0);
}

// SQLite turns autocommit off from BEGIN until the commit or rollback.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(m_handle) == 0; }

}

namespace kavelu::database {

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_handle); }

}

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/statement.h"
#include "database/statement_cache.h"

struct sqlite3;

namespace kavelu::database {

/// The one SQLite connection: opened read-write with create and URI names, without
/// SQLite's own mutex (the `Database` lock guards it), with a busy time-out.
class Connection {
public:
    static constexpr int BusyTimeoutMs = 5000;

    static Result<std::unique_ptr<Connection>> open(const std::string& path);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /// A statement of the operation, from the cache.
    Result<Statement> prepare(std::string_view sql);
    /// Runs a batch of statements without parameters, one after another.
    Result<void> execute(const char* batch);
    /// Runs a query that reads one integer from one row.
    Result<std::int64_t> query_integer(std::string_view sql);
    /// True while a transaction is open.
    bool in_transaction() const;
    /// The row id of the latest successful insert.
    std::int64_t last_insert_rowid() const;

    sqlite3* handle() const { return m_handle; }

private:
    explicit Connection(sqlite3* handle);

    sqlite3* m_handle;
    StatementCache m_cache;
};

}

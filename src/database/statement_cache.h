#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kavelu::database {

/// The connection's prepared statements, kept by statement text and reused
/// across operations; the least recently used idle one is finalized when the
/// cache is full. A statement already checked out is prepared afresh for a
/// second, nested use and finalized after it.
class StatementCache {
public:
    static constexpr std::size_t Capacity = 16;

    explicit StatementCache(sqlite3* connection);
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache();

    Result<Statement> prepare(std::string_view sql);
    void clear();

private:
    friend class Statement;
    void give_back(sqlite3_stmt* statement);

    struct Entry {
        std::string sql;
        sqlite3_stmt* statement;
        std::uint64_t used;
        bool checked_out;
    };

    sqlite3* m_connection;
    std::vector<Entry> m_entries;
    std::uint64_t m_clock = 0;
};

}

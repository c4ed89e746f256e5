/*
 * Lends out prepared statements matched by their exact SQL text. The `Statement` destructor calls
 * `give_back`, which makes an entry idle again; a checked-out entry is neither lent twice nor
 * evicted. A counter advanced by each `prepare` orders the entries by last use.
 */
#include "database/statement_cache.h"

#include <algorithm>

#include <sqlite3.h>

#include "database/database_error.h"

namespace kavelu::database {

StatementCache::StatementCache(sqlite3* connection)
    : m_connection(connection)
{
}

StatementCache::~StatementCache() { clear(); }

// Finalizes lent entries as well, so no `Statement` from this cache may be alive when it runs.
void StatementCache::clear()
{
    for (auto& entry : m_entries)
        sqlite3_finalize(entry.statement);
    m_entries.clear();
}

Result<Statement> StatementCache::prepare(std::string_view sql)
{
    ++m_clock;
    bool busy = false;
    for (auto& entry : m_entries) {
        if (entry.sql != sql)
            continue;
        if (entry.checked_out) {
            busy = true;
            break;
        }
        entry.checked_out = true;
        entry.used = m_clock;
        return Statement(m_connection, entry.statement, this);
    }

    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_connection, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return fail(database_error(m_connection));
    }
    // SQLite reports success without a statement when the text holds only white space or comments.
    if (!statement)
        return fail(database_error(std::string("empty statement")));
    if (busy)
        return Statement(m_connection, statement, nullptr);

    if (m_entries.size() >= Capacity) {
        // Idle entries order before lent ones, then by oldest use: with 5 (lent), 7 (idle) and 9
        // (idle), 7 is chosen.
        auto idle = std::min_element(m_entries.begin(), m_entries.end(), [](Entry const& a, Entry const& b) {
            if (a.checked_out != b.checked_out)
                return !a.checked_out;
            return a.used < b.used;
        });
        // Every entry is lent, so this statement stays outside the cache.
        if (idle == m_entries.end() || idle->checked_out)
            return Statement(m_connection, statement, nullptr);
        sqlite3_finalize(idle->statement);
        m_entries.erase(idle);
    }
    m_entries.push_back({ std::string(sql), statement, m_clock, true });
    return Statement(m_connection, statement, this);
}

void StatementCache::give_back(sqlite3_stmt* statement)
{
    for (auto& entry : m_entries) {
        if (entry.statement == statement) {
            entry.checked_out = false;
            return;
        }
    }
    sqlite3_finalize(statement);
}

}

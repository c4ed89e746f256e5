/*
 * Ties an SQLite transaction to an object's lifetime. A non-null connection pointer means there is
 * still something to end; committing, rolling back and moving away clear it, so the destructor
 * then does nothing.
 */
#include "database/transaction.h"

#include "database/connection.h"

namespace kavelu::database {

Transaction::Transaction(Connection& connection)
    : m_connection(&connection)
{
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_connection(other.m_connection)
{
    other.m_connection = nullptr;
}

Transaction::~Transaction() { roll_back(); }

Result<Transaction> Transaction::begin(Connection& connection)
{
    TRY(connection.execute("BEGIN DEFERRED"));
    return Transaction(connection);
}

Result<void> Transaction::commit()
{
    auto* connection = m_connection;
    if (!connection)
        return {};
    auto committed = connection->execute("COMMIT");
    if (!committed) {
        roll_back();
        return committed;
    }
    m_connection = nullptr;
    return {};
}

void Transaction::roll_back()
{
    if (!m_connection)
        return;
    // SQLite ends the transaction by itself after some errors, and a ROLLBACK would then fail.
    if (m_connection->in_transaction())
        (void)m_connection->execute("ROLLBACK");
    m_connection = nullptr;
}

}

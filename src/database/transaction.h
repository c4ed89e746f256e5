#pragma once

#include "base/result.h"

namespace kavelu::database {

class Connection;

/// One explicit transaction ("BEGIN DEFERRED" … "COMMIT"). Leaving the scope
/// without a successful `commit` rolls back whatever the transaction did, so a
/// failed statement inside it leaves the file as it was; a failure of the rollback
/// itself is ignored.
class Transaction {
public:
    static Result<Transaction> begin(Connection& connection);
    Transaction(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Result<void> commit();
    /// Ends the transaction without keeping anything (for read-only work).
    void roll_back();

private:
    explicit Transaction(Connection& connection);

    Connection* m_connection;
};

}

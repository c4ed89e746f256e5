#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kavelu::database {

class StatementCache;

/// One prepared statement checked out of the connection's cache for the length of
/// one operation. Parameters are bound by position ("?1" is 1); values are always
/// bound, never written into the statement text. Going out of scope resets the
/// statement, clears its bindings and hands it back to the cache.
class Statement {
public:
    Statement(sqlite3* connection, sqlite3_stmt* statement, StatementCache* owner);
    Statement(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_optional_text(int index, const std::optional<std::string>& value);
    Result<void> bind_integer(int index, std::int64_t value);
    Result<void> bind_null(int index);
    /// The bytes must stay alive until the statement has been stepped.
    Result<void> bind_blob(int index, std::string_view bytes);

    /// Steps once: true when a row is ready to read, false when the statement is done.
    Result<bool> step();
    /// Steps a statement that gives no rows to its end.
    Result<void> run();
    /// Rows changed by the last `run` of a writing statement.
    std::int64_t changes() const;

    bool is_null(int column) const;
    /// A text column; NULL or any other type is a failure.
    Result<std::string> text(int column) const;
    /// A text column that may be NULL.
    Result<std::optional<std::string>> optional_text(int column) const;
    Result<std::int64_t> integer(int column) const;
    Result<std::optional<std::int64_t>> optional_integer(int column) const;
    /// A blob column; the bytes stay valid until the next step.
    Result<std::string_view> blob(int column) const;

private:
    Result<void> check_bind(int code);
    Error column_type_error(int column, std::string_view wanted) const;

    sqlite3* m_connection;
    sqlite3_stmt* m_statement;
    StatementCache* m_owner;
};

}

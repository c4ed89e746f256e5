/*
 * Wraps one SQLite prepared statement so that binding, stepping and column reads give their
 * failures back as results. Callers bind first, then step, and read columns only while the last
 * step gave a row. The column readers check the stored type before they fetch a value, since
 * SQLite would otherwise convert it silently. Messages for failed binds and steps come from the
 * connection, so they are taken right after the failing call.
 */
#include "database/statement.h"

#include <sqlite3.h>

#include "database/database_error.h"
#include "database/statement_cache.h"

namespace kavelu::database {

Statement::Statement(sqlite3* connection, sqlite3_stmt* statement, StatementCache* owner)
    : m_connection(connection)
    , m_statement(statement)
    , m_owner(owner)
{
}

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection)
    , m_statement(other.m_statement)
    , m_owner(other.m_owner)
{
    // The moved-from object must hold nothing, or both destructors would release the same
    // statement.
    other.m_statement = nullptr;
}

Statement::~Statement()
{
    if (!m_statement)
        return;
    // Resetting ends a statement left in the middle of its rows, but it does not drop the bound
    // values; without the second call they would stay for the next user of the cached statement.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    // No owner means the cache did not keep this statement, so it ends here.
    if (m_owner)
        m_owner->give_back(m_statement);
    else
        sqlite3_finalize(m_statement);
}

Result<void> Statement::check_bind(int code)
{
    if (code != SQLITE_OK)
        return fail(database_error(m_connection));
    return {};
}

Result<void> Statement::bind_text(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // before the step.
    return check_bind(sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_optional_text(int index, const std::optional<std::string>& value)
{
    if (!value)
        return bind_null(index);
    return bind_text(index, *value);
}

Result<void> Statement::bind_integer(int index, std::int64_t value)
{
    return check_bind(sqlite3_bind_int64(m_statement, index, value));
}

Result<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(m_statement, index)); }

Result<void> Statement::bind_blob(int index, std::string_view bytes)
{
    // Unlike the text case, SQLite keeps only the pointer here and copies nothing.
    return check_bind(sqlite3_bind_blob64(m_statement, index, bytes.data(), bytes.size(), SQLITE_STATIC));
}

Result<bool> Statement::step()
{
    int const code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return fail(database_error(m_connection));
}

Result<void> Statement::run()
{
    while (TRY(step())) {
    }
    return {};
}

// SQLite keeps this count per connection, so read it before another write runs there.
std::int64_t Statement::changes() const { return sqlite3_changes64(m_connection); }

bool Statement::is_null(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

static std::string_view type_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

Error Statement::column_type_error(int column, std::string_view wanted) const
{
    char const* name = sqlite3_column_name(m_statement, column);
    // A NULL in column 1 named `checked`, read as an integer, gives "Invalid column type Null at
    // index: 1, name: checked (expected Integer)".
    std::string text = "Invalid column type ";
    text += type_name(sqlite3_column_type(m_statement, column));
    text += " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
    text += " (expected ";
    text += wanted;
    text += ")";
    return database_error(std::move(text));
}

Result<std::string> Statement::text(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return fail(column_type_error(column, "Text"));
    // The text is fetched before its size, so the size counts the UTF-8 bytes; building from the
    // size also keeps embedded zero bytes.
    auto const* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    auto const size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
    return std::string(bytes ? bytes : "", size);
}

Result<std::optional<std::string>> Statement::optional_text(int column) const
{
    if (is_null(column))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(text(column)));
}

Result<std::int64_t> Statement::integer(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER)
        return fail(column_type_error(column, "Integer"));
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement, column));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const
{
    if (is_null(column))
        return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(integer(column)));
}

Result<std::string_view> Statement::blob(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_BLOB)
        return fail(column_type_error(column, "Blob"));
    // SQLite gives a null pointer for a zero-length blob, which becomes an empty view.
    auto const* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    auto const size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
    return std::string_view(bytes ? bytes : "", size);
}

}

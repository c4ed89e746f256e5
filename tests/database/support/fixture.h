/*
 * Gives database tests a temporary folder with an engine database opened inside it. SetUp opens
 * the database in a data subfolder, and tests reach it through db() or with raw SQL through
 * execute and count. sqlite3_cli looks at the same file from a separate process, past the engine's
 * own connection.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database/database.h"
#include "support/scratch.h"

namespace kavelu::testing {

/// A fresh data folder under the system's temporary folder, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder()
        : m_path(make_temporary_folder("kavelu-db"))
    {
    }
    ~TemporaryFolder()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
inline std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

/// What the sqlite3 program prints for one command line on the file.
inline std::string sqlite3_cli(const std::filesystem::path& file, const std::string& sql)
{
    // Error output is merged in, so a failing command shows its message in the text a test
    // compares.
    return run_command("sqlite3 " + shell_quote(file.string()) + " " + shell_quote(sql) + " 2>&1");
}

/// A test with an engine database opened in a fresh data folder.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = database::open_database(m_folder.path() / "data");
        // A fatal failure in SetUp keeps the test body from running, so db() is not reached with a
        // null pointer.
        ASSERT_TRUE(opened.has_value()) << debug_error(opened.error());
        m_database = std::move(*opened);
    }

    database::Database& db() { return *m_database; }
    std::filesystem::path data_folder() const { return m_folder.path() / "data"; }
    std::filesystem::path database_file() const { return data_folder() / database::DatabaseFileName; }
    std::filesystem::path scratch() const { return m_folder.path(); }

    /// Runs raw SQL on the engine's connection (test set-up only).
    void execute(const char* sql)
    {
        auto ran = m_database->lock()->execute(sql);
        // Ends only this function on failure; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(ran.has_value()) << debug_error(ran.error());
    }

    std::int64_t count(const char* sql)
    {
        auto value = m_database->lock()->query_integer(sql);
        EXPECT_TRUE(value.has_value()) << debug_error(value.error());
        // A failed query gives -1, which no row count can equal.
        return value.value_or(-1);
    }

    void reopen()
    {
        // Closes the old database before opening the folder again, so the two are never open
        // together.
        m_database.reset();
        auto opened = database::open_database(data_folder());
        ASSERT_TRUE(opened.has_value()) << debug_error(opened.error());
        m_database = std::move(*opened);
    }

    // Declared before m_database and so destroyed after it: the database closes before its folder
    // is removed.
    TemporaryFolder m_folder;
    std::unique_ptr<database::Database> m_database;
};

}

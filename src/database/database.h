#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/result.h"
#include "database/connection.h"

namespace kavelu::database {

/// The engine's one store: the SQLite connection behind one non-reentrant lock,
/// with the paths of the recovery folder and of "conflicts.log". Every database
/// operation takes the lock for its own statements and releases it before it
/// calls another operation.
class Database {
public:
    /// The connection while the lock is held.
    class Locked {
    public:
        explicit Locked(Database& database)
            : m_lock(database.m_mutex)
            , m_connection(*database.m_connection)
        {
        }
        Connection& connection() { return m_connection; }
        Connection* operator->() { return &m_connection; }
        void unlock() { m_lock.unlock(); }

    private:
        std::unique_lock<std::mutex> m_lock;
        Connection& m_connection;
    };

    Database(std::unique_ptr<Connection> connection, std::filesystem::path recovery_folder, std::filesystem::path conflicts_log);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Locked lock() { return Locked(*this); }

    const std::filesystem::path& recovery_folder() const { return m_recovery_folder; }
    const std::filesystem::path& conflicts_log() const { return m_conflicts_log; }

    /// How many times the workspace files index has been written. Raised under the
    /// lock once a write is done, and read under it before the rows: a copy of the
    /// index read at one count holds every write the count has seen.
    std::uint64_t files_revision() const { return m_files_revision.load(std::memory_order_acquire); }
    void count_files_write() { m_files_revision.fetch_add(1, std::memory_order_acq_rel); }

private:
    std::atomic<std::uint64_t> m_files_revision { 0 };
    std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection;
    std::filesystem::path m_recovery_folder;
    std::filesystem::path m_conflicts_log;
};

inline constexpr char const* DatabaseFileName = "kavelu.sqlite3";
inline constexpr char const* RecoveryFolderName = "recovery";
inline constexpr char const* ConflictsLogName = "conflicts.log";

/// Opens (creating when missing) the database in the data folder, completes its
/// schema and migrates an older file in place. Called once at start-up.
Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& data_folder);

/// Whether the database file is one SQLite cannot read as a database: its header is
/// not a database's, or its pages are damaged (a file cut short, bytes written over).
/// A file that is missing, locked or unreadable for want of permission is not damaged.
bool is_damaged_database(const std::filesystem::path& file);

/// Whether the database file is shorter than its own header says: a file cut short,
/// which SQLite may open and read as a smaller database, its lost pages failing one
/// statement at a time later. Read from the header alone, so it costs nothing at
/// start-up whatever the file's size.
bool is_cut_short(const std::filesystem::path& file);

}

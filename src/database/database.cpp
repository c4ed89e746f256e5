/*
 * Prepares the data folder and opens the engine's database in it, and separately judges whether a
 * database file is damaged. Opening runs in a fixed order: folders, connection, schema, migration,
 * and the `Database` is built only once all have succeeded. The two file checks use no `Database`
 * and no lock: one reads the raw header, the other opens its own read-only handle and has SQLite
 * examine the pages.
 */
#include "database/database.h"

#include <fstream>
#include <sqlite3.h>
#include <string_view>
#include <system_error>

#include "base/utf8.h"
#include "database/database_error.h"
#include "database/schema.h"

namespace kavelu::database {

Database::Database(std::unique_ptr<Connection> connection, std::filesystem::path recovery_folder, std::filesystem::path conflicts_log)
    : m_connection(std::move(connection))
    , m_recovery_folder(std::move(recovery_folder))
    , m_conflicts_log(std::move(conflicts_log))
{
}

static Result<void> create_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(Error::io_from_errno(error.value()));
    return {};
}

Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& data_folder)
{
    // The folder must come first, since SQLite creates a missing file but not the folder around
    // it.
    TRY(create_folder(data_folder));
    auto recovery_folder = data_folder / RecoveryFolderName;
    TRY(create_folder(recovery_folder));

    auto const file = (data_folder / DatabaseFileName).string();
    if (!text::is_valid_utf8(file))
        return fail(database_error(std::string("the database path is not valid UTF-8")));
    auto connection = TRY(Connection::open(file));
    TRY(apply_schema(*connection));
    TRY(migrate(*connection));
    return std::make_unique<Database>(std::move(connection), std::move(recovery_folder), data_folder / ConflictsLogName);
}

namespace {

bool damage_code(int code)
{
    // Extended result codes keep the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) &
    // 0xff is 11, SQLITE_CORRUPT.
    int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}

bool is_cut_short(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char header[100];
    // A file with fewer than 100 bytes, even an empty one, has no full header to compare with and
    // is not reported as cut short.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    auto number = [&](int at) {
        return (std::uint32_t(header[at]) << 24) | (std::uint32_t(header[at + 1]) << 16) | (std::uint32_t(header[at + 2]) << 8) | header[at + 3];
    };
    if (std::string_view(reinterpret_cast<const char*>(header), 16) != std::string_view("SQLite format 3\0", 16))
        return false;
    // Header numbers are big-endian. The page size has only 16 bits, so 65536 is stored as 1.
    std::uint32_t page_size = (std::uint32_t(header[16]) << 8) | header[17];
    if (page_size == 1)
        page_size = 65536;
    // The page count is valid only while the number written beside it matches the
    // change counter; older writers left it unset.
    std::uint32_t pages = number(28);
    if (pages == 0 || number(92) != number(24))
        return false;
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    // The product is taken in 64 bits so that large databases do not overflow. Ten pages of 4096
    // bytes need 40960; a file of 36864 is cut short, while a longer one is not.
    return !error && size < std::uint64_t(pages) * page_size;
}

bool is_damaged_database(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    sqlite3* handle = nullptr;
    // Without the create flag, the check cannot bring a new file into being.
    int opened = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        bool damaged = handle && damage_code(sqlite3_extended_errcode(handle));
        sqlite3_close_v2(handle);
        return damaged;
    }
    sqlite3_extended_result_codes(handle, 1);
    // The quick check reads every page of every table and index; its first row is
    // "ok" for a whole file.
    std::string first;
    auto keep_first = [](void* out, int columns, char** values, char**) {
        auto* text = static_cast<std::string*>(out);
        if (text->empty() && columns > 0 && values[0])
            *text = values[0];
        return 0;
    };
    int checked = sqlite3_exec(handle, "PRAGMA quick_check", keep_first, &first, nullptr);
    // A failed check counts as damage only for the two damage codes, so a locked file is not
    // condemned. The error code must be read before the handle is closed.
    bool damaged = checked != SQLITE_OK ? damage_code(sqlite3_extended_errcode(handle)) : first != "ok";
    sqlite3_close_v2(handle);
    return damaged;
}

}

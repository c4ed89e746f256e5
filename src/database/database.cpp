#include "database/database.h"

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

}

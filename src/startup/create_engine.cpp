#include "startup/create_engine.h"

#include <system_error>

#include "database/database.h"
#include "database/settings_rows.h"
#include "documents/watches.h"
#include "publish/preset.h"
#include "startup/data_folder.h"

namespace kavelu::startup {

namespace {

// The folders the engine expects inside its data folder; a failure to make one is not
// fatal here (the Part that needs the folder reports it when it uses it), but the data
// folder itself must exist for the database to be opened in it.
Result<void> make_data_folders(const std::filesystem::path& data_dir)
{
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error)
        return fail(Error::io(io_error_text(error.value()) + ": " + data_dir.string()));
    std::filesystem::create_directories(data_dir / "themes", error);
    return {};
}

// Opens the database in the data folder; whether a settings row exists decides
// `first_run`.
Result<long long> open_engine_database(Engine& engine)
{
    engine.database = TRY(database::open_database(engine.data_dir));
    return TRY(database::settings_row_count(*engine.database)) ? 1 : 0;
}

}


Result<std::shared_ptr<Engine>> create_engine(std::filesystem::path data_dir,
                                              std::shared_ptr<session::LaunchFiles> launch_files)
{
    // The publish presets are built in: a broken text stops the program here, at
    // every start, rather than in the middle of a request.
    publish::builtin_presets();
    migrate_data_folder(data_dir);
    TRY(make_data_folders(data_dir));
    auto engine = std::make_shared<Engine>();
    engine->data_dir = std::move(data_dir);
    engine->launch_files = std::move(launch_files);
    auto settings_rows = TRY(open_engine_database(*engine));
    engine->first_run = settings_rows <= 0;
    filesystem::refresh_watches(*engine);
    return engine;
}

}

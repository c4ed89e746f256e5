#include "startup/create_engine.h"

#include <cstdio>
#include <system_error>

#include "database/database.h"
#include "database/settings_rows.h"
#include "documents/watches.h"
#include "publish/preset.h"
#include "filesystem/file_writer.h"
#include "filesystem/folder_lock.h"
#include "startup/damaged_database.h"
#include "startup/data_folder.h"

namespace kavelu::startup {

namespace {

// The file whose lock says that a copy of the program uses the data folder.
constexpr const char* DataFolderLockName = "kavelu.lock";
// The folder whose entries name the temporary files of saves under way.
constexpr const char* TemporaryLedgerName = "saving";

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
// `first_run`. A damaged database never keeps the program from starting: it is moved
// aside, a new one starts, the drafts of the recovery folder are offered again, and
// the engine notes where the damaged file went, for the window to say.
Result<long long> open_engine_database(Engine& engine)
{
    auto file = engine.data_dir / database::DatabaseFileName;
    bool cut = database::is_cut_short(file);
    auto opened = cut ? Result<std::unique_ptr<database::Database>>(fail(Error::database("the file is shorter than its header says")))
                      : database::open_database(engine.data_dir);
    if (!opened && (cut || database::is_damaged_database(file))) {
        auto aside = TRY(set_aside_damaged_database(engine.data_dir));
        std::fprintf(stderr, "The database could not be read (%s); it was moved to %s and a new one started\n",
                     display_error(opened.error()).c_str(), aside.c_str());
        opened = database::open_database(engine.data_dir);
        if (opened)
            offer_recovery_folder_drafts(**opened);
        engine.damaged_database = aside.string();
    }
    engine.database = TRY(std::move(opened));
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
    // Two copies of the program on one data folder would take each other's drafts and
    // write one journal; the second is refused before it reads anything there.
    engine->data_folder_lock = std::make_shared<filesystem::FolderLock>(TRY(filesystem::FolderLock::take(data_dir.string(), DataFolderLockName)));
    // Saves killed halfway by the last run left their temporary files beside the
    // documents; the ledger in the data folder names them, and only them.
    auto ledger = (data_dir / TemporaryLedgerName).string();
    if (auto removed = filesystem::remove_interrupted_writes(ledger))
        std::fprintf(stderr, "Removed %zu temporary files of saves that were interrupted\n", removed);
    filesystem::set_temporary_ledger(ledger);
    engine->data_dir = std::move(data_dir);
    engine->launch_files = std::move(launch_files);
    auto settings_rows = TRY(open_engine_database(*engine));
    engine->first_run = settings_rows <= 0;
    filesystem::refresh_watches(*engine);
    return engine;
}

std::string setup_failure_text(const Error& error)
{
    if (auto message = error.message(); message && message->key() == "backend.dataFolderBusy") {
        std::string folder;
        if (auto found = message->values().find("path"); found != message->values().end())
            folder = found->second;
        return "Another copy of Kavelu is already using its data folder, " + folder
            + ". Two copies on one folder would write over each other's drafts, so this one stops. "
              "Switch to the copy that is running (it may be open in another desktop session of yours), "
              "or close it and start Kavelu again.";
    }
    return "Kavelu could not open its data folder or its database: " + display_error(error)
        + ". Check that the folder can be written and that the disk has room, then start Kavelu again.";
}

}

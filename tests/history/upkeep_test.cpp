// The upkeep thread over a real data folder: what it drops and keeps of files
// that are gone or only unreachable, and that it ends with the engine instead of
// sleeping out its day.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "database/database.h"
#include "database/history_store.h"
#include "database/history_upkeep.h"
#include "documents/support/session.h"
#include "history/upkeep.h"

namespace kavelu::testing {
namespace {

// Fixed time for the upkeep, in seconds. Ages in the tests are written as Now minus a number of
// days.
constexpr std::int64_t Now = 1'800'000'000;
constexpr std::int64_t Day = 86'400;

// Writes versions of a chosen age straight into the store, runs the upkeep once and reads what is
// left. run_upkeep_thread gives up the engine, so recording has to come before it, and remaining
// opens the database anew.
class HistoryUpkeep : public DocumentSession {
protected:
    std::int64_t record(const std::string& path, const std::string& text, std::int64_t at, bool named = false)
    {
        // The cause is "open", and 120 and 300 are the pause and the gathering limit in seconds.
        auto outcome = database::record_version(*engine->database, path, text, at, "open", std::nullopt, 120, 300);
        EXPECT_TRUE(outcome.has_value());
        if (named)
            EXPECT_TRUE(database::set_version_name(*engine->database, outcome->id, "kept").value());
        return outcome->id;
    }

    // One upkeep on its own thread, the way the program runs it; the engine is let
    // go while the upkeep runs, and the thread must end without waiting its day.
    void run_upkeep_thread()
    {
        std::promise<void> started;
        std::atomic<bool> once { false };
        // The upkeep thread calls this clock, and its first call tells the test that the upkeep
        // has the engine in hand. The flag is needed because setting a promise twice throws.
        engine->clock = [&] {
            if (!once.exchange(true))
                started.set_value();
            return Now;
        };
        std::thread thread(history::history_maintenance_loop, std::weak_ptr<Engine>(engine), engine->lifetime, history::UpkeepInterval);
        // Without this wait the engine could be gone before the thread turns its weak pointer into
        // a strong one, and no upkeep would run.
        started.get_future().wait();
        engine.reset();
        // Joining here also keeps started and once alive for as long as the thread may use the
        // clock, which refers to both.
        thread.join();
    }

    std::vector<std::int64_t> remaining(const std::string& path)
    {
        auto database = database::open_database(root / "data").value();
        std::vector<std::int64_t> ids;
        auto const versions = database::list_versions(*database, path).value();
        for (auto const& version : versions)
            ids.push_back(version.id);
        return ids;
    }
};

TEST_F(HistoryUpkeep, GoneFilesLoseTheirUnnamedVersionsUnreachableOnesKeepAll)
{
    using Ids = std::vector<std::int64_t>;
    auto const gone = (files / "gone.md").string();
    auto const dropped = record(gone, "shared text", Now - 40 * Day);
    // 31 days is past the age at which versions of gone files are dropped, and 29 days below is
    // not, so it is the name that saves this one.
    auto const named = record(gone, "named text", Now - 31 * Day, true);
    auto const present = write_file("present.md", "x");
    auto const shared = record(present, "shared text", Now - 35 * Day);

    auto const recent = (files / "recent.md").string();
    auto const young = record(recent, "29 days", Now - 29 * Day);

    auto const loop = (files / "loop.md").string();
    std::filesystem::create_symlink(loop, loop);
    auto const looped = record(loop, "loop", Now - 40 * Day);

    // The folder "drive" does not exist, as with a drive that is not mounted. A missing folder
    // says nothing about the file, so its versions stay.
    auto const unmounted = (files / "drive" / "notes.md").string();
    auto const on_drive = record(unmounted, "drive", Now - 40 * Day);

    // The name is longer than file systems commonly allow, so the look-up fails with an error
    // other than "not found".
    auto const too_long = (files / (std::string(300, 'n') + ".md")).string();
    auto const long_named = record(too_long, "long", Now - 40 * Day);

    std::filesystem::create_directories(files / "locked");
    auto const locked = (files / "locked" / "a.md").string();
    auto const in_locked = record(locked, "locked", Now - 40 * Day);
    std::filesystem::permissions(files / "locked", std::filesystem::perms::none);
    // Root passes folder permissions and would see a.md as plainly missing, so the check on the
    // locked folder is skipped for root.
    bool const permissions_count = ::geteuid() != 0;

    run_upkeep_thread();
    // Gives the permissions back so that the folder can be entered and removed again.
    std::filesystem::permissions(files / "locked", std::filesystem::perms::owner_all);

    EXPECT_EQ(remaining(gone), Ids { named });
    EXPECT_EQ(remaining(present), Ids { shared });
    EXPECT_EQ(remaining(recent), Ids { young });
    EXPECT_EQ(remaining(loop), Ids { looped });
    EXPECT_EQ(remaining(unmounted), Ids { on_drive });
    EXPECT_EQ(remaining(too_long), Ids { long_named });
    if (permissions_count)
        EXPECT_EQ(remaining(locked), Ids { in_locked });
    // The dropped version's text is still used by another file's version.
    auto database = database::open_database(root / "data").value();
    EXPECT_EQ(database::version_text(*database, shared).value(), "shared text");
    EXPECT_FALSE(database::load_version(*database, dropped).value().has_value());
}

// A path is gone when the look-up finds no entry while its folder exists. Links are followed, so a
// dangling one counts as gone. A link to itself, a missing folder, a file in the place of a folder
// and an overlong name are failures of another kind and must not cost a file its history.
TEST(HistoryFileGone, OnlyAMissingEntryInAnExistingFolderIsGone)
{
    auto const folder = make_temporary_folder("kavelu-gone");
    std::ofstream(folder / "file.md") << "x";
    std::filesystem::create_symlink(folder / "dangling-target", folder / "dangling.md");
    std::filesystem::create_symlink(folder / "loop.md", folder / "loop.md");
    struct Case {
        std::filesystem::path path;
        bool gone;
    } const cases[] = {
        { folder / "missing.md", true },
        { folder / "dangling.md", true },
        { folder / "file.md", false },
        { folder / "loop.md", false },
        { folder / "no-folder" / "a.md", false },
        { folder / "file.md" / "a.md", false },
        { folder / (std::string(300, 'n') + ".md"), false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(database::history_file_gone(c.path.string()), c.gone) << c.path;
    std::filesystem::remove_all(folder);
}

}
}

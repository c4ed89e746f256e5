#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "database/database.h"
#include "database/statement.h"
#include "filesystem/file_writer.h"
#include "support/session.h"
#include "text/rope.h"

namespace kavelu::testing {

using DataFolderTrouble = DocumentSession;

// A damaged database never keeps the program from starting: it is moved aside whole,
// a new one starts, the first window is told where the damaged file lies, and the
// drafts that the recovery folder still holds are offered.
TEST_F(DataFolderTrouble, ADamagedDatabaseIsMovedAsideAndItsDraftsOffered)
{
    struct Case {
        const char* name;
        void (*damage)(const std::filesystem::path&);
    };
    std::vector<Case> cases {
        { "header written over", [](const std::filesystem::path& file) {
             std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
             out << std::string(100, '\x5a');
         } },
        { "cut in half", [](const std::filesystem::path& file) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = root / c.name;
        auto start = [&] {
            engine.reset();
            auto created = startup::create_engine(data, nullptr);
            ASSERT_TRUE(created) << display_error(created.error());
            engine = *created;
        };
        start();
        std::string id = ask({ { "type", "openUntitled" }, { "text", "draft text" } })["id"];
        ASSERT_EQ(edit(id, 0, { change(10, 10, "!") })["revision"], 1);
        for (int n = 0; n < 200; ++n)
            ask({ { "type", "workspace" }, { "path", files.string() } });
        {
            // Everything in the main file, as after a clean exit.
            auto locked = engine->database->lock();
            auto statement = locked->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
            ASSERT_TRUE(statement && statement->step());
        }
        engine.reset();
        auto file = data / "kavelu.sqlite3";
        c.damage(file);
        std::string damaged = read_file(file.string());

        start();
        auto ready = ask({ { "type", "ready" } });
        ASSERT_TRUE(ready.contains("databaseSetAside")) << ready;
        std::string aside = ready["databaseSetAside"];
        EXPECT_EQ(std::filesystem::path(aside).parent_path(), data);
        EXPECT_EQ(read_file(aside), damaged) << "the damaged file is kept as it was";
        EXPECT_FALSE(ask({ { "type", "ready" } }).contains("databaseSetAside")) << "told once";
        auto listed = ask({ { "type", "recoveries" } });
        ASSERT_EQ(listed.size(), 1u) << listed;
        EXPECT_EQ(listed[0]["id"], id);
        EXPECT_EQ(ask({ { "type", "recover" } , { "id", id } })["dirty"], true);
        EXPECT_EQ(text_of(id), "draft text");
        // The new database is the one used from now on.
        start();
        EXPECT_FALSE(ask({ { "type", "ready" } }).contains("databaseSetAside"));
        EXPECT_EQ(ask({ { "type", "recoveries" } }).size(), 1u);
    }
}

// Two engines on one data folder would splice each other's drafts: the second is
// refused while the first holds the folder, and starts once it is gone.
TEST_F(DataFolderTrouble, ASecondEngineOnTheSameDataFolderIsRefused)
{
    auto second = startup::create_engine(root / "data", nullptr);
    ASSERT_FALSE(second);
    ASSERT_TRUE(second.error().message());
    EXPECT_EQ(second.error().message()->key(), "backend.dataFolderBusy");
    EXPECT_NE(display_error(second.error()).find((root / "data").string()), std::string::npos) << display_error(second.error());
    engine.reset();
    auto third = startup::create_engine(root / "data", nullptr);
    EXPECT_TRUE(third);
}

// A save killed halfway leaves its temporary file beside the document; the next start
// removes it, and nothing else of the folder's, however it is named.
TEST_F(DataFolderTrouble, TheNextStartRemovesWhatAnInterruptedSaveLeft)
{
    auto path = write_file("kept.md", "kept\n");
    write_file(".tmpAbC123", "another program's file");
    engine.reset();
    filesystem::set_temporary_ledger((root / "data" / "saving").string());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The save stops dead where a kill would stop it: no destructor runs.
        filesystem::set_write_hook([](filesystem::WriteStep step, const std::string&) -> Result<void> {
            if (step == filesystem::WriteStep::BeforeReplacing)
                ::_exit(0);
            return {};
        });
        (void)filesystem::write_text_file(path, text::Rope("new text\n"), false, "LF", "UTF-8");
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto left = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(files))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(left().size(), 3u) << "the interrupted save's temporary file is there";
    start_engine();
    EXPECT_EQ(left(), (std::vector<std::string> { ".tmpAbC123", "kept.md" }));
    EXPECT_EQ(read_file(path), "kept\n");
    EXPECT_EQ(read_file((files / ".tmpAbC123").string()), "another program's file");
}

}

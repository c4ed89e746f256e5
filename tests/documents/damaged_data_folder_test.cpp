#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/statement.h"
#include "support/session.h"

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

}

// Quick open's ranking of a workspace, `rankFiles`, over a real folder indexed into the
// real database: every document of a large workspace can be found, however long its
// path, where the `files` list stops at its limit.
#include <filesystem>
#include <fstream>
#include <string>

#include "config/settings.h"
#include "database/settings_rows.h"
#include "database/workspace_rows.h"
#include "files/workspace.h"
#include "support/files_session.h"
#include "support/index_events.h"

namespace kavelu::testing {

namespace {

class QuickOpen : public FilesSession {
protected:
    nlohmann::json rank(const std::string& query, std::size_t limit = 50, const std::string& language = "en",
                        const std::string& window = "main")
    {
        return ask({ { "type", "rankFiles" }, { "query", query }, { "limit", limit }, { "language", language } }, window);
    }

    // A workspace of `count` documents in folders of 500, and one more whose path is
    // longer than all of theirs; the workspace opened and indexed.
    std::string large_workspace(std::size_t count, const std::string& longest)
    {
        auto w = folder("w");
        for (std::size_t i = 0; i < count; ++i) {
            auto sub = files / "w" / ("part-" + std::to_string(i / 500));
            if (i % 500 == 0)
                std::filesystem::create_directories(sub);
            std::ofstream(sub / ("note-" + std::to_string(i) + ".md")) << "# " << i << "\n";
        }
        std::filesystem::create_directories((files / "w" / longest).parent_path());
        std::ofstream(files / "w" / longest) << "# the longest\n";
        EXPECT_TRUE(ask({ { "type", "workspace" }, { "path", w } }).is_string());
        EXPECT_TRUE(wait_for_index_events(*engine, w));
        return w;
    }
};

TEST_F(QuickOpen, FindsTheLongestPathOfA50000FileWorkspace)
{
    const std::string longest = "part-7/text/a/deeply/nested/folder/of/the/workspace/3935-project-group-policy.md";
    auto w = large_workspace(50000, longest);
    auto listed = ask({ { "type", "files" } });
    ASSERT_EQ(listed.size(), filesystem::WorkspaceFilesLimit);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), w + "/" + longest), 0);

    EXPECT_EQ(rank("3935-project"), nlohmann::json({ { "paths", { w + "/" + longest } }, { "total", 50001 } }));
    auto many = rank("note-4", 3);
    EXPECT_EQ(many["paths"], nlohmann::json({ w + "/part-0/note-4.md", w + "/part-0/note-40.md", w + "/part-0/note-41.md" }));
    // A blank query gives the list's first documents, shortest first.
    EXPECT_EQ(rank(" ", 1)["paths"], nlohmann::json({ w + "/part-0/note-0.md" }));
}

TEST_F(QuickOpen, FollowsTheIndexTheLanguageAndTheTextFilesSetting)
{
    auto w = folder("w");
    ASSERT_TRUE(ask({ { "type", "workspace" }, { "path", w } }).is_string());
    ASSERT_TRUE(wait_for_index_events(*engine, w));
    ASSERT_TRUE(database::store_workspace_files(*engine->database, w, { { w + "/Izmir.md", 1 }, { w + "/notes.txt", 2 } }));
    EXPECT_EQ(rank("i"), nlohmann::json({ { "paths", { w + "/Izmir.md" } }, { "total", 1 } }));
    // Turkish folds "I" to "ı": the same list, asked in Turkish, is folded again.
    EXPECT_EQ(rank("ı", 50, "tr")["paths"], nlohmann::json({ w + "/Izmir.md" }));
    EXPECT_EQ(rank("ı", 50, "en")["paths"], nlohmann::json::array());

    ASSERT_TRUE(database::store_workspace_files(*engine->database, w, { { w + "/plan.md", 3 } }));
    EXPECT_EQ(rank("plan"), nlohmann::json({ { "paths", { w + "/plan.md" } }, { "total", 2 } }));
    ASSERT_TRUE(database::remove_workspace_file(*engine->database, w, w + "/plan.md"));
    EXPECT_EQ(rank("plan"), nlohmann::json({ { "paths", nlohmann::json::array() }, { "total", 1 } }));

    auto settings = config::default_settings();
    settings.show_text_files = true;
    ASSERT_TRUE(database::store_settings(*engine->database, settings));
    EXPECT_EQ(rank("notes"), nlohmann::json({ { "paths", { w + "/notes.txt" } }, { "total", 2 } }));
    // A blank query gives the documents in the order of the files list: shortest first,
    // counted in characters, then in byte order.
    ASSERT_TRUE(database::store_workspace_files(*engine->database, w,
                                                { { w + "/é.md", 1 }, { w + "/ab.md", 1 }, { w + "/b.md", 1 }, { w + "/aé.md", 1 },
                                                  { w + "/zz/日記.md", 1 } }));
    EXPECT_EQ(rank(" ", 100)["paths"], ask({ { "type", "files" } }));
    EXPECT_EQ(rank(" ", 3)["paths"], nlohmann::json({ w + "/b.md", w + "/é.md", w + "/ab.md" }));
    // A window without a workspace has nothing to rank.
    EXPECT_EQ(rank("notes", 50, "en", "second"), nlohmann::json({ { "paths", nlohmann::json::array() }, { "total", 0 } }));
}

}

}

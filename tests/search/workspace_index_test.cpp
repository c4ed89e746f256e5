/*
 * Checks the index of a workspace's files, from the folder on disk to the rows in the database.
 * One test calls the indexer directly; the others open a workspace by request, wait for the event
 * that ends each indexing run, and only then read the rows or the events. The rows are kept per
 * workspace, with the folder's path as the key. Waiting first matters, because the request is
 * answered without its result saying that the index is complete.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/workspace_rows.h"
#include "documents/support/session.h"
#include "filesystem/paths.h"
#include "search/support/trees.h"
#include "search/workspace_index.h"
#include "support/index_events.h"

using kavelu::testing::put_file;
using kavelu::testing::ripgrep_files;
namespace fs = std::filesystem;

namespace {

class WorkspaceIndex : public kavelu::testing::DocumentSession {
protected:
    // Reads the rows of one workspace. A set would hide a file stored twice, so its size is
    // compared with that of the list it was made from.
    std::set<std::string> rows(const std::string& key)
    {
        auto listed = kavelu::database::list_workspace_file_paths(*engine->database, key);
        EXPECT_TRUE(listed.has_value());
        std::vector<std::string> paths = listed.value_or(std::vector<std::string> {});
        std::set<std::string> unique(paths.begin(), paths.end());
        EXPECT_EQ(unique.size(), paths.size());
        return unique;
    }

    nlohmann::json open_workspace(const fs::path& folder, const std::string& window = "main")
    {
        return ask({ { "type", "workspace" }, { "path", folder.string() } }, window);
    }

    // Spreads the files over ten folders by the last digit of their number: file 23 becomes
    // d3/f23.md. With a count of 0 nothing is written, not even the folder.
    static fs::path make_tree(const fs::path& folder, int count)
    {
        for (int i = 0; i < count; ++i)
            put_file(folder / ("d" + std::to_string(i % 10)) / ("f" + std::to_string(i) + ".md"), "");
        return folder;
    }

    // Copies the events out of the ring, so that the checks work on a vector of their own.
    std::vector<kavelu::filesystem::FileEvent> events()
    {
        return engine->event_ring->with([](auto& ring) {
            return std::vector<kavelu::filesystem::FileEvent>(ring.events.begin(), ring.events.end());
        });
    }
};

TEST_F(WorkspaceIndex, StoresEveryDocumentFileInBatches)
{
    std::atomic<bool> stop { false };
    for (int count : { 0, 256, 257 }) {
        fs::path folder = make_tree(files / std::to_string(count), count);
        // Needed for the count of 0, where make_tree leaves no folder to index.
        fs::create_directories(folder);
        auto indexed = kavelu::search::index_workspace(folder.string(), *engine->database, stop);
        ASSERT_TRUE(indexed.has_value()) << kavelu::display_error(indexed.error());
        EXPECT_EQ(*indexed, static_cast<std::uint64_t>(count));
        EXPECT_EQ(rows(folder.string()).size(), static_cast<std::size_t>(count));
    }
    // Indexing again clears what was there.
    fs::path folder = files / "257";
    // d0 holds files 0, 10, up to 250, which makes 26 of the 257. Had the old rows been left in
    // place, 257 would still be found below and not 231.
    fs::remove_all(folder / "d0");
    ASSERT_TRUE(kavelu::search::index_workspace(folder.string(), *engine->database, stop));
    EXPECT_EQ(rows(folder.string()).size(), 257u - 26u);
}

TEST_F(WorkspaceIndex, ListsDocumentsButNotHiddenIgnoredOrLinkedOnes)
{
    // The workspace's own name starts with a dot, which must not hide what it holds.
    fs::path w = files / ".workspace";
    for (auto name : { "README.MD", "notes.markdown", "a.txt", "data.json", "page.htm", "image.png", "report.docx",
                       ".notes/n.md", "in/.drafts/d.md", "in/deep.mkd", "ignored.md" })
        put_file(w / name, "12345");
    put_file(w / ".ignore", "ignored.md\n");
    put_file(files / "outside/o.md");
    fs::create_symlink(files / "outside/o.md", w / "link.md");
    fs::create_directory_symlink(files / "outside", w / "linked");
    ASSERT_TRUE(open_workspace(w).is_string());
    ASSERT_TRUE(kavelu::testing::wait_for_index_events(*engine, w.string()));
    std::set<std::string> expected;
    // README.MD shows that the extension counts in any letter case. The index also takes text,
    // JSON and HTML files, which the listing checked further down leaves out.
    for (auto name : { "README.MD", "notes.markdown", "a.txt", "data.json", "page.htm", "in/deep.mkd" })
        expected.insert((w / name).string());
    EXPECT_EQ(rows(w.string()), expected);
    // What `files` lists is what ripgrep lists, Markdown only while text files are hidden.
    std::set<std::string> listed;
    for (const auto& path : ask({ { "type", "files" } }))
        listed.insert(path.get<std::string>());
    std::set<std::string> theirs;
    for (const auto& path : ripgrep_files(w))
        if (kavelu::filesystem::is_document_file(path, false))
            theirs.insert(path);
    EXPECT_EQ(listed, theirs);
}

TEST_F(WorkspaceIndex, ASecondWorkspaceStopsTheFirstWhichStillPostsItsEvent)
{
    fs::path first = make_tree(files / "first", 3000);
    fs::path second = make_tree(files / "second", 3);
    ASSERT_TRUE(open_workspace(first).is_string());
    ASSERT_TRUE(open_workspace(second).is_string());
    ASSERT_TRUE(kavelu::testing::wait_for_index_events(*engine, first.string()));
    ASSERT_TRUE(kavelu::testing::wait_for_index_events(*engine, second.string()));
    EXPECT_EQ(rows(second.string()).size(), 3u);
    // The first run may finish before the second request stops it, so the full number is allowed
    // as well.
    EXPECT_LE(rows(first.string()).size(), 3000u);
    for (const auto& event : events())
        EXPECT_FALSE(event.error.has_value()) << *event.error;
}

TEST_F(WorkspaceIndex, TwoWindowsOpeningOneFolderEndWithEveryFileOnce)
{
    fs::path folder = make_tree(files / "shared", 3000);
    ASSERT_TRUE(open_workspace(folder, "one").is_string());
    ASSERT_TRUE(open_workspace(folder, "two").is_string());
    // Each window's request starts a run that posts its own event. Reading after the first one
    // could catch the second run between clearing the rows and storing them again.
    ASSERT_TRUE(kavelu::testing::wait_for_index_events(*engine, folder.string(), 2));
    EXPECT_EQ(rows(folder.string()).size(), 3000u);
}

TEST_F(WorkspaceIndex, AFailingClearPostsTheError)
{
    fs::path folder = make_tree(files / "w", 2);
    {
        // The inner block gives the lock back before the workspace is opened, since the indexer
        // works on the same database.
        auto locked = engine->database->lock();
        ASSERT_TRUE(locked->execute("DROP TABLE files"));
    }
    ASSERT_TRUE(open_workspace(folder).is_string());
    ASSERT_TRUE(kavelu::testing::wait_for_index_events(*engine, folder.string()));
    auto posted = events();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].paths.empty());
    ASSERT_TRUE(posted[0].error.has_value());
    // The text must name the missing table, which shows that the database's own error came
    // through.
    EXPECT_NE(posted[0].error->find("files"), std::string::npos) << *posted[0].error;
}

}

/*
 * Tests the folder requests against real folders and the real database: creating and removing
 * folders, opening a workspace, listing a folder in pages and listing the indexed documents. A
 * workspace belongs to the window that opened it, so a test opens one before it asks for pages or
 * files, and asks from a second window to see that nothing is shared. Pages are read from the
 * folder on disk, while `files` answers from the index rows in the database. Reading a folder
 * whole means passing each reply's `next` back as the offset until it is null.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "database/recent_files.h"
#include "database/settings_rows.h"
#include "database/workspace_rows.h"
#include "support/files_session.h"
#include "support/index_events.h"

namespace kavelu::testing {

namespace {

class Folders : public FilesSession {
protected:
    nlohmann::json open_workspace(const std::string& path, const std::string& window = "main")
    {
        return ask({ { "type", "workspace" }, { "path", path } }, window);
    }

    nlohmann::json page(const std::string& path, std::uint64_t offset, const std::string& window = "main")
    {
        return ask({ { "type", "directory" }, { "path", path }, { "offset", offset } }, window);
    }

    // The names of the whole folder page by page, in the order the pages give them.
    std::vector<std::string> listed(const std::string& path, const std::string& language)
    {
        // `next` stays a JSON value because it holds either an offset or the null that ends the
        // listing. An error reply has no entries: it is recorded as a failure and the names read
        // so far are returned.
        std::vector<std::string> names;
        nlohmann::json next = 0;
        while (!next.is_null()) {
            auto reply = ask({ { "type", "directory" }, { "path", path }, { "offset", next }, { "language", language } });
            EXPECT_TRUE(reply.contains("entries")) << reply;
            if (!reply.contains("entries"))
                break;
            for (const auto& entry : reply["entries"])
                names.push_back(entry["name"]);
            next = reply["next"];
        }
        return names;
    }

    // A set, for checks where only the presence of a name matters and not its place; `listed`
    // keeps the order.
    std::set<std::string> names_of(const nlohmann::json& reply)
    {
        std::set<std::string> names;
        for (const auto& entry : reply["entries"])
            names.insert(entry["name"].get<std::string>());
        return names;
    }

    void show_text_files(bool shown)
    {
        // Stored straight into the database and not sent as a request, so the tests that call this
        // also show that the next listing reads the setting from there.
        auto settings = config::default_settings();
        settings.show_text_files = shown;
        ASSERT_TRUE(database::store_settings(*engine->database, settings));
    }
};

}

TEST_F(Folders, CreateDirectoryTakesTheFirstFreeNumber)
{
    folder("New folder");
    folder("New folder 2");
    // The plain name counts as the first, so numbering starts at 2; that is taken here, which
    // leaves 3. A file of the same name takes it just as a folder does, as `Plain` shows.
    EXPECT_EQ(ask({ { "type", "createDirectory" }, { "path", path_of("New folder") } }), path_of("New folder 3"));
    write_file("Plain", "a file\n");
    EXPECT_EQ(ask({ { "type", "createDirectory" }, { "path", path_of("Plain") } }), path_of("Plain 2"));
    // A free name is used as it stands: the dot and the digits at its end are not read as a number
    // to count on from.
    EXPECT_EQ(ask({ { "type", "createDirectory" }, { "path", path_of("2024.03") } }), path_of("2024.03"));
    EXPECT_TRUE(std::filesystem::is_directory(files / "New folder 3"));
    EXPECT_TRUE(std::filesystem::is_directory(files / "Plain 2"));

    // A missing parent is not created along the way; the request fails and names the operation
    // that failed.
    auto orphan = ask({ { "type", "createDirectory" }, { "path", path_of("none/child") } });
    EXPECT_EQ(error_key(orphan), "backend.ioFailure") << orphan;
    EXPECT_EQ(orphan["error"]["message"]["labels"]["operation"], "ui.newFolder");
    EXPECT_EQ(ask({ { "type", "createDirectory" }, { "path", path_of("..") } }), localized("backend.invalidName"));
    EXPECT_EQ(ask({ { "type", "createDirectory" }, { "path", "relative" } }), invalid_subject("backend.path"));
}

TEST_F(Folders, RemoveDirectoryTakesOnlyAnEmptyFolder)
{
    folder("empty");
    folder("full");
    write_file("full/keep.md", "keep\n");
    EXPECT_EQ(ask({ { "type", "removeDirectory" }, { "path", path_of("empty") } }), nullptr);
    EXPECT_FALSE(exists("empty"));
    // `empty` was removed above, so the loop covers a folder with contents and a folder that is
    // gone. Both give the same error, each with its own path.
    for (const auto* name : { "full", "empty" }) {
        auto reply = ask({ { "type", "removeDirectory" }, { "path", path_of(name) } });
        EXPECT_EQ(error_key(reply), "backend.ioFailure") << reply;
        EXPECT_EQ(reply["error"]["message"]["labels"]["operation"], "ui.delete");
        EXPECT_EQ(reply["error"]["message"]["values"]["path"], path_of(name));
    }
    EXPECT_EQ(read_file(path_of("full/keep.md")), "keep\n");
}

TEST_F(Folders, WorkspaceRefusals)
{
    auto file = write_file("a.md", "a\n");
    EXPECT_EQ(open_workspace(file), localized("backend.chooseDirectory"));
    auto missing = open_workspace(path_of("gone"));
    EXPECT_EQ(error_key(missing), "backend.ioFailure") << missing;
    EXPECT_EQ(missing["error"]["message"]["labels"]["operation"], "ui.openWorkspace");
    EXPECT_EQ(missing["error"]["message"]["values"]["path"], path_of("gone"));
    // The two refused requests above left the window without a workspace. A page then answers with
    // an error, but `files` answers with an empty list.
    EXPECT_EQ(page(files.string(), 0), localized("ui.searchNeedsWorkspace"));
    EXPECT_EQ(ask({ { "type", "files" } }), nlohmann::json::array());
}

TEST_F(Folders, WorkspaceIsPerWindowAndRecordedAsRecent)
{
    folder("w/inner");
    // The path is normalised before it is kept, so the later requests and the recent list see `w`
    // without the detour through `inner`.
    EXPECT_EQ(open_workspace(path_of("w/inner/..")), path_of("w"));
    EXPECT_EQ(names_of(page(path_of("w"), 0)), std::set<std::string>({ "inner" }));
    EXPECT_EQ(page(path_of("w"), 0, "second"), localized("ui.searchNeedsWorkspace"));
    EXPECT_EQ(page(files.string(), 0), invalid_subject("ui.workspace"));
    // `w2` begins with the same characters as `w` but lies beside it. A plain comparison of string
    // prefixes would let it through.
    auto sibling = folder("w2");
    EXPECT_EQ(page(sibling, 0), invalid_subject("ui.workspace"));
    auto recent = database::list_recent(*engine->database);
    ASSERT_TRUE(recent);
    ASSERT_FALSE(recent->empty());
    EXPECT_EQ(recent->front().path, path_of("w"));
    EXPECT_EQ(recent->front().kind, "workspace");
}

TEST_F(Folders, DirectoryPagesCountRawEntries)
{
    folder("w");
    for (int i = 0; i < 450; ++i)
        write_file("w/note" + std::to_string(i) + ".md", "");
    // Not a document, so it takes up no row: the page sizes below add up to 450 and not 451.
    write_file("w/skip.png", "");
    ASSERT_TRUE(open_workspace(path_of("w")).is_string());
    std::set<std::string> seen;
    std::uint64_t offset = 0;
    std::vector<std::size_t> sizes;
    // Three pages are expected; the bound of five ends the test if `next` never becomes null.
    for (int pages = 0; pages < 5; ++pages) {
        auto reply = page(path_of("w"), offset);
        ASSERT_TRUE(reply.contains("entries")) << reply;
        sizes.push_back(reply["entries"].size());
        for (const auto& entry : reply["entries"]) {
            EXPECT_EQ(entry["path"], path_of("w/" + entry["name"].get<std::string>()));
            EXPECT_EQ(entry["directory"], false);
            seen.insert(entry["name"].get<std::string>());
        }
        if (reply["next"].is_null())
            break;
        offset = reply["next"];
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 200, 200, 50 }));
    // The sizes add up to 450 and so do the distinct names, so no entry is given twice or lost
    // where two pages meet.
    EXPECT_EQ(seen.size(), 450u);
    // An offset beyond the end is not an error but an empty last page.
    auto past = page(path_of("w"), 100000);
    EXPECT_EQ(past, (nlohmann::json { { "entries", nlohmann::json::array() }, { "next", nullptr } }));
}

// A folder read page by page is enumerated once and its next pages answered from
// what was read; a change of its entries between two readings must show in the next.
TEST_F(Folders, DirectoryPagesFollowChangesMadeBetweenReadings)
{
    folder("w");
    for (int i = 0; i < 450; ++i)
        write_file("w/note" + std::to_string(i) + ".md", "");
    ASSERT_TRUE(open_workspace(path_of("w")).is_string());
    // Reads the folder from offset 0 to its end. The reading before a change gives the listing a
    // chance to be kept; the one after must not be answered from it.
    auto whole = [&] {
        std::set<std::string> names;
        nlohmann::json next = 0;
        while (!next.is_null()) {
            auto reply = page(path_of("w"), next.get<std::uint64_t>());
            EXPECT_TRUE(reply.contains("entries")) << reply;
            if (!reply.contains("entries"))
                break;
            auto some = names_of(reply);
            names.insert(some.begin(), some.end());
            next = reply["next"];
        }
        return names;
    };
    // `gone` and `added` are null where the change takes away or adds no name.
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* gone;
        const char* added;
    };
    // The changes build on one another in the same folder: 450 names become 451 after the create,
    // 450 after the delete, and stay 450 after the rename.
    const Change changes[] = {
        { "create", [&] { write_file("w/made.md", ""); }, nullptr, "made.md" },
        { "delete", [&] { std::filesystem::remove(files / "w/note5.md"); }, "note5.md", nullptr },
        { "rename", [&] { std::filesystem::rename(files / "w/note7.md", files / "w/renamed.md"); }, "note7.md",
          "renamed.md" },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // A folder last changed well before it is read is one whose listing is kept.
        std::filesystem::last_write_time(files / "w", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        auto before = whole();
        change.make();
        auto after = whole();
        if (change.gone) {
            EXPECT_TRUE(before.contains(change.gone));
            EXPECT_FALSE(after.contains(change.gone));
        }
        if (change.added) {
            EXPECT_FALSE(before.contains(change.added));
            EXPECT_TRUE(after.contains(change.added));
        }
        EXPECT_EQ(after.size(), before.size() + (change.added ? 1 : 0) - (change.gone ? 1 : 0));
    }
}

// The tree shows a folder in its sorted order from the first row, so the pages are cut
// from the whole folder sorted: folders first, then names as the reader's language
// orders them, digits by value, case and accents alike, ties in byte order.
TEST_F(Folders, DirectoryPagesAreCutFromTheWholeFolderInTheReadersOrder)
{
    folder("w/zeta");
    folder("w/Alpha");
    // Written from the highest number down, so that the order of creation is not the order
    // expected.
    for (int i = 449; i >= 0; --i)
        write_file("w/note-" + std::to_string(i) + ".md", "");
    for (const char* name : { "apple.md", "Apple.md", "ña.md", "nz.md", "oa.md", "Éclair.md", "echo.md" })
        write_file(std::string("w/") + name, "");
    ASSERT_TRUE(open_workspace(path_of("w")).is_string());
    // Counted up by value: `note-2.md` comes before `note-10.md`, which byte order would turn
    // round.
    std::vector<std::string> notes;
    for (int i = 0; i < 450; ++i)
        notes.push_back("note-" + std::to_string(i) + ".md");
    // Builds a full listing from the names that sort before the notes and those that sort after
    // them. The two folders lead in every case, even `zeta`, which would come last by name.
    auto expected = [&](std::vector<std::string> before, std::vector<std::string> after) {
        std::vector<std::string> all { "Alpha", "zeta" };
        all.insert(all.end(), before.begin(), before.end());
        all.insert(all.end(), notes.begin(), notes.end());
        all.insert(all.end(), after.begin(), after.end());
        return all;
    };
    struct Case {
        const char* language;
        std::vector<std::string> names;
    };
    // Only the place of `ña.md` differs. With no language or in English, ñ sorts as an n with an
    // accent, so `ña` comes before `note`; in Spanish it is a letter of its own after n, so it
    // follows `nz`. `Apple.md` and `apple.md` tie, and the byte order puts the capital first.
    const Case cases[] = {
        { "", expected({ "Apple.md", "apple.md", "echo.md", "Éclair.md", "ña.md" }, { "nz.md", "oa.md" }) },
        { "en", expected({ "Apple.md", "apple.md", "echo.md", "Éclair.md", "ña.md" }, { "nz.md", "oa.md" }) },
        { "es", expected({ "Apple.md", "apple.md", "echo.md", "Éclair.md" }, { "nz.md", "ña.md", "oa.md" }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(listed(path_of("w"), c.language), c.names);
    }
    // The first page alone is the first rows of that order.
    auto first = page(path_of("w"), 0);
    ASSERT_EQ(first["entries"].size(), 200u) << first;
    EXPECT_EQ(first["entries"][0]["name"], "Alpha");
    // Two folders and five names come before the notes, so row 7 is `note-0.md` and row 199 is
    // `note-192.md`.
    EXPECT_EQ(first["entries"][199]["name"], "note-192.md");
}

TEST_F(Folders, DirectoryLeavesOutHiddenBuildAndNonDocumentEntries)
{
    folder("w/.git");
    folder("w/node_modules");
    folder("w/target");
    // Differs from the folder above only in case, and is kept: the build folder names are matched
    // exactly. This needs a file system that tells the two apart.
    folder("w/Target");
    // A folder with a picture's extension is still listed, since the extension is checked for
    // files only.
    folder("w/pictures.png");
    write_file("w/notes.md", "");
    write_file("w/data.json", "");
    write_file("w/image.png", "");
    write_file("w/.hidden.md", "");
    // Links are left out even when they point to a document or a folder that is itself listed.
    std::filesystem::create_symlink(files / "w" / "notes.md", files / "w" / "link.md");
    std::filesystem::create_directory_symlink(files / "w" / "Target", files / "w" / "linked");
    ASSERT_TRUE(open_workspace(path_of("w")).is_string());
    auto reply = page(path_of("w"), 0);
    EXPECT_EQ(names_of(reply), std::set<std::string>({ "Target", "pictures.png", "notes.md" })) << reply;
    for (const auto& entry : reply["entries"])
        EXPECT_EQ(entry["directory"], entry["name"] != "notes.md");
    show_text_files(true);
    EXPECT_EQ(names_of(page(path_of("w"), 0)), std::set<std::string>({ "Target", "pictures.png", "notes.md", "data.json" }));
}

TEST_F(Folders, DirectoryOfAFolderWithAnInvalidNameFailsAsTheReplyCannotBeWritten)
{
    folder("w");
    // The byte FF never occurs in UTF-8, so the name cannot go into a JSON reply. The whole page
    // fails; the entry is not dropped silently.
    write_file("w/bad\xff.md", "");
    ASSERT_TRUE(open_workspace(path_of("w")).is_string());
    EXPECT_EQ(page(path_of("w"), 0), error_json({ { "code", "Invalid" }, { "message", "path contains invalid UTF-8 characters" } }));
}

TEST_F(Folders, FilesListsTheIndexedDocumentsOfTheWindowsWorkspace)
{
    auto w = folder("w");
    ASSERT_TRUE(open_workspace(w).is_string());
    // The workspace's own indexer clears the rows first; these come after it.
    ASSERT_TRUE(wait_for_index_events(*engine, w));
    // None of these files exist on disk, so the answers can only come from the rows. They are
    // stored out of order on purpose: the list comes back with the shortest path first.
    ASSERT_TRUE(database::store_workspace_files(*engine->database, w,
                                                { { w + "/sub/long name.md", 1 }, { w + "/b.txt", 2 }, { w + "/a.md", 3 },
                                                  { w + "/c.png", 4 }, { w + "/Z.MARKDOWN", 5 } }));
    // `Z.MARKDOWN` shows that the extension is matched in either case. `b.txt` waits for the text
    // files setting, and `c.png` stays out with it on or off.
    EXPECT_EQ(ask({ { "type", "files" } }), nlohmann::json({ w + "/a.md", w + "/Z.MARKDOWN", w + "/sub/long name.md" }));
    show_text_files(true);
    EXPECT_EQ(ask({ { "type", "files" } }), nlohmann::json({ w + "/a.md", w + "/b.txt", w + "/Z.MARKDOWN", w + "/sub/long name.md" }));
    EXPECT_EQ(ask({ { "type", "files" } }, "second"), nlohmann::json::array());
}

}

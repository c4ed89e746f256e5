/*
 * Checks the renamePath and movePath requests by sending them through a document session and then
 * looking at the disk. Each test builds a small tree under the session's folder, asks for a rename
 * or move, and compares the JSON reply with the expected path or localized error. Refusal tests
 * also read the files back, because a refused request must change nothing. Some tests keep a
 * document open as well, since its path has to follow its file.
 */
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "support/files_session.h"

namespace kavelu::testing {

namespace {

class RenameMove : public FilesSession { };

nlohmann::json rename_path(const std::string& path, const std::string& name)
{
    return { { "type", "renamePath" }, { "path", path }, { "name", name } };
}

// A folder's entries whose names begin with the parking prefix.
std::vector<std::filesystem::path> parking_folders(const std::filesystem::path& folder)
{
    // The directory iterator gives entries in no set order, so rely on the count, or on an element
    // only when there is just one.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".kavelu-replaced-"))
            found.push_back(entry.path());
    return found;
}

}

TEST_F(RenameMove, RenamePathKeepsExtensionsOfFilesButNotOfFolders)
{
    auto notes = write_file("notes.md", "n\n");
    folder("notes");
    // The new name has no extension, so the file keeps its own: "final" becomes final.md.
    EXPECT_EQ(ask(rename_path(notes, "final")), path_of("final.md"));
    // Blanks around the name are trimmed, and an extension given in the new name wins over the old
    // one.
    EXPECT_EQ(ask(rename_path(path_of("final.md"), " other.txt ")), path_of("other.txt"));
    EXPECT_EQ(ask(rename_path(path_of("notes"), "old.stuff")), path_of("old.stuff"));
    // Renaming an item to the name it already has succeeds and must not be taken for a collision
    // with itself.
    EXPECT_EQ(ask(rename_path(path_of("old.stuff"), "old.stuff")), path_of("old.stuff"));
    EXPECT_TRUE(exists("other.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(files / "old.stuff"));
}

TEST_F(RenameMove, RenamePathRefusals)
{
    auto a = write_file("a.md", "a\n");
    write_file("b.md", "b\n");
    // A reserved device name is refused on this platform too, in lower case as well.
    EXPECT_EQ(ask(rename_path(a, "con")), localized("backend.invalidName"));
    EXPECT_EQ(ask(rename_path(a, "x/y")), localized("backend.invalidName"));
    // The collision is looked up after the extension is added, so the reply names b.md and not the
    // "b" that was asked for.
    EXPECT_EQ(ask(rename_path(a, "b")), localized("backend.nameTaken", { { "name", "b.md" } }));
    EXPECT_EQ(ask(rename_path(path_of("gone.md"), "c")), localized("backend.pathMissing", { { "path", path_of("gone.md") } }));
    // A relative path is refused as invalid before the question of whether it exists comes up.
    EXPECT_EQ(ask(rename_path("a.md", "c")), invalid_subject("backend.path"));
    EXPECT_EQ(read_file(a), "a\n");
    EXPECT_EQ(read_file(path_of("b.md")), "b\n");
}

TEST_F(RenameMove, OpenDocumentsFollowARenamedFileAndFolder)
{
    folder("drafts");
    auto path = write_file("drafts/n.md", "text\n");
    std::string id = ask({ { "type", "open" }, { "path", path } })["id"];
    EXPECT_EQ(ask(rename_path(path, "m")), path_of("drafts/m.md"));
    EXPECT_EQ(ask(rename_path(path_of("drafts"), "final")), path_of("final"));
    // The edit is based on revision 0 and gives 1, so the two renames before it did not count as
    // changes to the text.
    ASSERT_EQ(edit(id, 0, { change(0, 0, "more ") })["revision"], 1);
    // The save request carries no path. It shows where the session believes the document lives
    // after both its file and its parent folder were renamed.
    auto saved = ask({ { "type", "save" }, { "id", id } });
    EXPECT_EQ(saved["path"], path_of("final/m.md")) << saved;
    EXPECT_EQ(read_file(path_of("final/m.md")), "more text\n");
    EXPECT_FALSE(exists("drafts"));
}

TEST_F(RenameMove, MoveRefusalsLeaveEverythingInPlace)
{
    folder("doc/sub");
    folder("dest");
    folder("x/x");
    auto a = write_file("a.md", "mine\n");
    write_file("dest/a.md", "theirs\n");
    EXPECT_EQ(move(path_of("doc"), path_of("doc/sub")), invalid_subject("backend.path"));
    EXPECT_EQ(move(path_of("doc"), path_of("doc")), invalid_subject("backend.path"));
    // The target would be the outer x, which contains the item being moved. Replacing it would
    // park the source along with it, so even "replace" is refused.
    EXPECT_EQ(move(path_of("x/x"), path_of("."), "replace"), invalid_subject("backend.path"));
    EXPECT_EQ(move(a, a), invalid_subject("backend.path"));
    // With no collision mode given, a taken name is an error and not a silent replacement.
    EXPECT_EQ(move(a, path_of("dest")), localized("backend.nameTaken", { { "name", "a.md" } }));
    EXPECT_EQ(move(path_of("none.md"), path_of("dest")), localized("backend.pathMissing", { { "path", path_of("none.md") } }));
    EXPECT_EQ(move(a, path_of("nowhere")), localized("backend.pathMissing", { { "path", path_of("nowhere") } }));
    // Moving an item into the folder it is already in succeeds without effect: the path is
    // unchanged, nothing is replaced and no links are reported.
    EXPECT_EQ(move(a, path_of(".")), (nlohmann::json { { "path", a }, { "replaced", nullptr }, { "broken", nlohmann::json::array() } }));
    EXPECT_EQ(read_file(a), "mine\n");
    EXPECT_EQ(read_file(path_of("dest/a.md")), "theirs\n");
    EXPECT_TRUE(exists("x/x"));
}

TEST_F(RenameMove, KeepBothTakesTheNextFreeNumber)
{
    folder("dest");
    auto a = write_file("a.md", "mine\n");
    write_file("dest/a.md", "1\n");
    write_file("dest/a 2.md", "2\n");
    auto moved = move(a, path_of("dest"), "keepBoth");
    // Numbering starts at 2 and skips taken names: "a 2.md" exists, so the file lands as "a 3.md".
    EXPECT_EQ(moved["path"], path_of("dest/a 3.md")) << moved;
    EXPECT_EQ(moved["replaced"], nullptr);
    EXPECT_EQ(read_file(path_of("dest/a 3.md")), "mine\n");
    EXPECT_EQ(read_file(path_of("dest/a.md")), "1\n");
}

TEST_F(RenameMove, ReplaceParksTheOldItemUntilItIsTrashed)
{
    folder("dest");
    auto a = write_file("a.md", "mine\n");
    write_file("dest/a.md", "theirs\n");
    // Opened before the move, so that the session holds a document for the very file that is about
    // to be replaced.
    std::string id = ask({ { "type", "open" }, { "path", path_of("dest/a.md") } })["id"];
    auto moved = move(a, path_of("dest"), "replace");
    ASSERT_EQ(moved["path"], path_of("dest/a.md")) << moved;
    EXPECT_EQ(read_file(path_of("dest/a.md")), "mine\n");
    auto parked = parking_folders(files / "dest");
    // Must stop here on failure, because the lines below index parked[0].
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(moved["replaced"], (parked[0] / "a.md").string());
    EXPECT_EQ(read_file((parked[0] / "a.md").string()), "theirs\n");
    // The open document of the replaced file went with it.
    EXPECT_EQ(ask({ { "type", "save" }, { "id", id } })["path"], moved["replaced"]);
}

TEST_F(RenameMove, AFailedMovePutsTheReplacedItemBack)
{
    // A move across file systems cannot be a rename, so the last step fails after the
    // old item was parked.
    std::string pattern = "/dev/shm/kavelu-move-XXXXXX";
    // mkdtemp writes the final name into the pattern itself, so the path is taken from it only
    // afterwards.
    if (!std::filesystem::is_directory("/dev/shm") || !::mkdtemp(pattern.data()))
        GTEST_SKIP() << "no second file system";
    std::filesystem::path other = pattern;
    struct stat a_info, b_info;
    // Two different folders may still share one file system, and then a rename would succeed. The
    // device numbers decide, and the new folder is removed first because GTEST_SKIP leaves the
    // test.
    if (::stat(other.c_str(), &a_info) != 0 || ::stat(files.c_str(), &b_info) != 0 || a_info.st_dev == b_info.st_dev) {
        std::filesystem::remove_all(other);
        GTEST_SKIP() << "no second file system";
    }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the move starts.
    std::ofstream(other / "a.md") << "mine\n";
    folder("dest");
    write_file("dest/a.md", "theirs\n");
    auto reply = move((other / "a.md").string(), path_of("dest"), "replace");
    EXPECT_EQ(error_key(reply), "backend.ioFailure") << reply;
    EXPECT_EQ(reply["error"]["message"]["labels"]["operation"], "ui.move");
    EXPECT_EQ(reply["error"]["message"]["values"]["path"], (other / "a.md").string());
    EXPECT_EQ(read_file(path_of("dest/a.md")), "theirs\n");
    // Putting the item back must also remove the parking folder made for it.
    EXPECT_TRUE(parking_folders(files / "dest").empty());
    EXPECT_EQ(read_file((other / "a.md").string()), "mine\n");
    std::filesystem::remove_all(other);
}

TEST_F(RenameMove, AMoveReportsTheLinesOfBrokenLinks)
{
    folder("dest");
    folder("img");
    write_file("img/p.png", "png");
    write_file("other.md", "o\n");
    write_file("dest/a b.md", "ab\n");
    auto n = write_file("n.md",
                        "[x](img/p.png)\n"
                        "[y](#top) and [z](tel:123)\n"
                        "![w](/abs.png)\n"
                        "[v](../other.md#s) [u](a%20b.md) [t](../missing.md)\n"
                        "[r][ref] and [v2](../other.md)\n"
                        "\n"
                        "[ref]: missing.md\n");
    auto moved = move(n, path_of("dest"));
    EXPECT_EQ(moved["broken"], nlohmann::json({ 1, 4, 5 })) << moved;

    // An open document is judged by its current text, unsaved edits included.
    auto m = write_file("m.md", "fine\n");
    std::string id = ask({ { "type", "open" }, { "path", m } })["id"];
    ASSERT_EQ(edit(id, 0, { change(0, 0, "[gone](nothing.md)\n\n[here](n.md)\n") })["revision"], 1);
    moved = move(m, path_of("dest"));
    EXPECT_EQ(moved["broken"], nlohmann::json({ 1 })) << moved;
    // The move carries the bytes on disk and must not save the pending edit.
    EXPECT_EQ(read_file(path_of("dest/m.md")), "fine\n");
}

}

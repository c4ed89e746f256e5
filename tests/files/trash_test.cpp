/*
 * Checks the trash request against a real desktop trash kept in a temporary home. A global test
 * environment points the home variables there before the first test runs. The tests then trash
 * items through the session and inspect the files and info folders, the reply's list of failures
 * and, in one case, the output of the gio tool.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files_session.h"

namespace kavelu::testing {

namespace {

// The desktop trash lives under the user's folders, which GIO reads once per
// process: every test of this program trashes into one temporary home instead.
class TemporaryHome : public ::testing::Environment {
public:
    // Runs once before all tests. The folder has to exist and the variables have to be set before
    // the first trash request makes GIO look them up.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavelu-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        std::filesystem::create_directories(home / "data");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("GIO_USE_VFS", "local", 1);
    }
    // The error_code overload keeps a failed removal from throwing at the end of the run.
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    // Static, so that trash_folder() can reach it without the environment object, and empty until
    // SetUp has run.
    static inline std::filesystem::path home;
};

// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it must not be deleted here.
[[maybe_unused]] auto* const home_environment = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

std::filesystem::path trash_folder() { return TemporaryHome::home / "data" / "Trash"; }

// Collects the command's standard output. The exit status is dropped, and a pipe that cannot be
// opened gives an empty string, so callers see failure only as missing text.
std::string command_output(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> buffer;
    // Reads until fread returns 0, appending just the bytes received: 5000 bytes arrive as 4096
    // and then 904.
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), got);
    ::pclose(pipe);
    return output;
}

class Trash : public FilesSession { };

nlohmann::json trash(nlohmann::json paths) { return { { "type", "trash" }, { "paths", std::move(paths) } }; }

}

TEST_F(Trash, TrashedItemsCanBeRestoredAndFailuresAreListedPerPath)
{
    auto first = write_file("first.md", "1\n");
    folder("notes");
    write_file("notes/inner.md", "2\n");
    auto missing = path_of("missing.md");
    // The missing path stands between two good ones, to show that a failure does not stop the
    // items after it.
    auto reply = ask(trash({ first, missing, path_of("notes") }));
    ASSERT_TRUE(reply.is_array()) << reply;
    // Only failures are listed, so three paths with one missing give one entry.
    ASSERT_EQ(reply.size(), 1u) << reply;
    EXPECT_EQ(reply[0]["path"], missing);
    EXPECT_EQ(error_key(reply[0]), "backend.ioFailure");
    EXPECT_EQ(reply[0]["error"]["message"]["labels"]["operation"], "ui.delete");
    EXPECT_TRUE(reply[0]["error"]["message"]["values"]["detail"].get<std::string>().starts_with("Error during a `trash` operation: "))
        << reply;

    EXPECT_FALSE(exists("first.md"));
    EXPECT_FALSE(exists("notes"));
    EXPECT_EQ(read_file((trash_folder() / "files" / "first.md").string()), "1\n");
    EXPECT_EQ(read_file((trash_folder() / "files" / "notes" / "inner.md").string()), "2\n");
    auto info = read_file((trash_folder() / "info" / "first.md.trashinfo").string());
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path=" + first), std::string::npos) << info;

    // The desktop's own view of the trash (through its virtual file system).
    auto listed = command_output("env -u GIO_USE_VFS dbus-run-session -- gio trash --list 2>/dev/null");
    // Each expected entry is the trash address, a tab and the original path.
    EXPECT_NE(listed.find("trash:///first.md\t" + first), std::string::npos) << listed;
    EXPECT_NE(listed.find("trash:///notes\t" + path_of("notes")), std::string::npos) << listed;
}

TEST_F(Trash, TrashingAParkedItemTakesItsParkingFolderAlong)
{
    folder("dest");
    auto a = write_file("a.md", "mine\n");
    write_file("dest/a.md", "theirs\n");
    auto moved = move(a, path_of("dest"), "replace");
    std::string parked = moved["replaced"];
    // The replaced item lies inside a parking folder made for it, so its parent is that folder and
    // not dest.
    auto parking = std::filesystem::path(parked).parent_path();
    ASSERT_TRUE(std::filesystem::is_directory(parking));
    // An empty array means that no path failed.
    EXPECT_EQ(ask(trash({ parked })), nlohmann::json::array());
    EXPECT_FALSE(std::filesystem::exists(parking));
    EXPECT_EQ(read_file(path_of("dest/a.md")), "mine\n");
}

TEST_F(Trash, RelativePathsAndEmptyListsAreAnsweredWithoutTouchingAnything)
{
    EXPECT_EQ(ask(trash(nlohmann::json::array())), nlohmann::json::array());
    auto reply = ask(trash({ "first.md" }));
    ASSERT_EQ(reply.size(), 1u) << reply;
    // The refusal repeats the path as it was sent. The inner "error" object is taken out because
    // here it sits beside the path.
    EXPECT_EQ(reply[0], (nlohmann::json { { "path", "first.md" }, { "error", invalid_subject("backend.path")["error"] } }));
}

}

/*
 * Runs the start-up code against real folder trees on disk, and the web request handlers and
 * window grants in memory. The tests that touch the disk share one fixture, which gives each of
 * them a fresh folder, while the others call the functions directly. Two pieces of state outlive a
 * single call: the process environment, which the data folder test changes, and the set of
 * registered capture pages, which its test fills and empties again. Within a test the order of
 * steps matters, because several of them go on from the files an earlier step left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine.h"
#include "platform/shell_config.h"
#include "platform/uri_scheme.h"
#include "startup/app_config.h"
#include "startup/create_engine.h"
#include "startup/data_folder.h"
#include "startup/file_arguments.h"
#include "webui/capture_pages.h"
#include "webui/embedded_assets.h"

#include <zstd.h>

using namespace kavelu;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own and removes it afterwards. The two aliases below name
// this one class, so the tests appear under two suite names without a second fixture.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time apart, and the test name
        // keeps the tests of one program apart, as in
        // "kavelu-startup-4711-KeepsExistingFilesAndFoldersInOrder".
        root = fs::temp_directory_path() / ("kavelu-startup-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so what a killed run left under the same name is
        // cleared first; removing a path that does not exist is no error.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text has been
        // written out before the code under test looks at the file.
        std::ofstream(path) << text;
    }
    // A file that cannot be opened reads as empty text, so comparing with non-empty text also
    // checks that the file is there.
    std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path root;
};

using FileArguments = TempFolder;
using DataFolder = TempFolder;

}

TEST_F(FileArguments, KeepsExistingFilesAndFoldersInOrder)
{
    write(root / "notes.md", "n");
    write(root / "sub" / "b.md", "b");
    write(root / "outside" / "c.md", "c");
    fs::create_symlink(root / "notes.md", root / "link.md");
    fs::create_directory_symlink(root / "sub", root / "linked-folder");
    ::mkfifo((root / "pipe").c_str(), 0600);

    // Sixteen arguments go in and nine come out. Dropped are the program name, the two options,
    // the empty argument, the missing file, the pipe, and "notes.md/", whose trailing slash asks
    // for a folder where there is a file.
    auto paths = startup::filter_file_arguments({ "kavelu", "-x", "notes.md", "", "missing.md", "sub", "linked-folder", "link.md",
                                                  (root / "outside" / "c.md").string(), "notes.md", "--automation", "pipe",
                                                  "notes.md/", "outside//", "sub/../outside/.", "/" },
                                                root);
    // Folders end in exactly one slash and files in none, which lets a reader of the list tell
    // them apart. Links keep their own names instead of those of their targets. Repeats stay:
    // notes.md appears twice, and "outside//" and "sub/../outside/." both become "outside/".
    EXPECT_EQ(paths, (std::vector<std::string> { (root / "notes.md").string(), (root / "sub/").string(),
                                                 (root / "linked-folder/").string(), (root / "link.md").string(),
                                                 (root / "outside" / "c.md").string(), (root / "notes.md").string(),
                                                 (root / "outside/").string(), (root / "outside/").string(), "/" }));
}

TEST_F(FileArguments, NothingWithoutAWorkingFolder)
{
    write(root / "notes.md", "n");
    // Even an absolute path to an existing file is dropped when there is no working folder.
    EXPECT_TRUE(startup::filter_file_arguments({ "kavelu", (root / "notes.md").string() }, std::nullopt).empty());
    EXPECT_TRUE(startup::filter_second_instance_arguments({ "kavelu", (root / "notes.md").string() }, "").empty());
    // This filter takes the working folder as plain text and joins relative names to it.
    EXPECT_EQ(startup::filter_second_instance_arguments({ "kavelu", "notes.md" }, root.string()),
              std::vector<std::string> { (root / "notes.md").string() });
}

TEST_F(DataFolder, ResolvedFromXdgDataHomeOrHome)
{
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    // The test creates none of the folders it names here, so the result is worked out from the
    // variables alone.
    EXPECT_EQ(*startup::resolve_data_folder(), fs::path("/srv/data/ai.kavelu.markdown"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "/home/w", 1);
    // A relative XDG_DATA_HOME is passed over as if it were unset, and the path is built from HOME
    // instead.
    EXPECT_EQ(*startup::resolve_data_folder(), fs::path("/home/w/.local/share/ai.kavelu.markdown"));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // Both variables stay unset after this test, so a later test in the same process that needs
    // them has to set them itself.
    EXPECT_FALSE(startup::resolve_data_folder());
}

TEST_F(DataFolder, EarlierFolderAndDatabaseMoveIntoPlace)
{
    auto old_folder = root / "app.tavro.markdown";
    // Each file holds a different text, so the checks below show which file ended up under which
    // name.
    write(old_folder / "tavro.sqlite3", "main");
    write(old_folder / "tavro.sqlite3-wal", "wal");
    // SQLite can rebuild this shared-memory index from the log, so nothing is lost by leaving it
    // out.
    write(old_folder / "tavro.sqlite3-shm", "shm");
    write(old_folder / "themes" / "t" / "theme.json", "{}");
    auto data = root / "ai.kavelu.markdown";

    startup::migrate_data_folder(data);
    // The old folder must be gone, which tells a move from a copy.
    EXPECT_FALSE(fs::exists(old_folder));
    EXPECT_EQ(read(data / "kavelu.sqlite3"), "main");
    EXPECT_EQ(read(data / "kavelu.sqlite3-wal"), "wal");
    EXPECT_FALSE(fs::exists(data / "kavelu.sqlite3-shm")) << "the index is never moved";
    EXPECT_TRUE(fs::exists(data / "themes" / "t" / "theme.json"));
}

// Three cases run one after the other in the same data folder. The log written for the second is
// still there in the third, where it moves along with its main file.
TEST_F(DataFolder, DatabaseMovesOnlyWhenItsMainFileExistsAndTheNewOneDoesNot)
{
    auto data = root / "ai.kavelu.markdown";
    // Both present: nothing moves.
    write(data / "kavelu.sqlite3", "new");
    write(data / "tavro.sqlite3", "old");
    startup::migrate_data_folder(data);
    EXPECT_EQ(read(data / "kavelu.sqlite3"), "new");
    EXPECT_EQ(read(data / "tavro.sqlite3"), "old");

    // Only the log of the earlier database: it stays, so it is never replayed onto
    // a database it does not belong to.
    fs::remove(data / "kavelu.sqlite3");
    fs::remove(data / "tavro.sqlite3");
    write(data / "tavro.sqlite3-wal", "wal");
    startup::migrate_data_folder(data);
    EXPECT_FALSE(fs::exists(data / "kavelu.sqlite3-wal"));
    EXPECT_TRUE(fs::exists(data / "tavro.sqlite3-wal"));

    // The earlier folder beside an existing data folder is left alone.
    write(root / "app.tavro.markdown" / "tavro.sqlite3", "older");
    // The texts "old" and "older" tell the database inside the data folder from the one in the
    // earlier folder, so the check below shows which one was taken.
    write(data / "tavro.sqlite3", "old");
    startup::migrate_data_folder(data);
    EXPECT_EQ(read(data / "kavelu.sqlite3"), "old");
    EXPECT_EQ(read(data / "kavelu.sqlite3-wal"), "wal") << "main file and log move together";
    EXPECT_TRUE(fs::exists(root / "app.tavro.markdown" / "tavro.sqlite3"));
}

TEST_F(DataFolder, ALinkNamedLikeTheEarlierFolderIsNotMoved)
{
    write(root / "elsewhere" / "tavro.sqlite3", "x");
    fs::create_directory_symlink(root / "elsewhere", root / "app.tavro.markdown");
    startup::migrate_data_folder(root / "ai.kavelu.markdown");
    // Migration also must not create the data folder when it has nothing to move.
    EXPECT_FALSE(fs::exists(root / "ai.kavelu.markdown"));
}

TEST_F(DataFolder, EngineCreationMakesTheFoldersAndFailsCleanly)
{
    auto files = std::make_shared<session::LaunchFiles>();
    auto engine = startup::create_engine(root / "ai.kavelu.markdown", files);
    // An assertion that stops the test, since the lines below dereference the result.
    ASSERT_TRUE(engine);
    EXPECT_TRUE(fs::is_directory(root / "ai.kavelu.markdown" / "themes"));
    EXPECT_TRUE((*engine)->first_run);
    EXPECT_EQ((*engine)->session.with([](session::SessionState& s) { return s.focused; }), "main");

    // A folder cannot be created beneath a regular file, so this makes creation fail whatever
    // rights the test runs with.
    write(root / "blocked", "a file where the folder should be");
    auto failed = startup::create_engine(root / "blocked" / "ai.kavelu.markdown", files);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
}

TEST(SchemeKeys, LeadingSlashesAndQueriesAreDropped)
{
    // Both leading slashes go and the key ends at the question mark; a "#" ends it too, while a
    // slash inside the key stays.
    EXPECT_EQ(platform::scheme_request_key("//page-1?x=2"), "page-1");
    EXPECT_EQ(platform::scheme_request_key("/a/b#f"), "a/b");
    EXPECT_EQ(platform::scheme_request_key("///"), "");
    EXPECT_EQ(platform::scheme_request_key(""), "");
}

TEST(CapturePages, ServedUntilRemovedAndNotFoundOtherwise)
{
    // Registration takes no object to hold the page, so it stays in state shared by the whole
    // process until it is removed below.
    webui::register_capture_page("page-1", "<p>hi</p>");
    auto first = webui::serve_capture_page({ "kavelu-capture://localhost//page-1?q", "//page-1" });
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "<p>hi</p>");
    EXPECT_EQ(first.content_type, "text/html; charset=utf-8");
    // The page's own policy cannot let a script in: the header allows none.
    EXPECT_EQ(first.headers, (std::vector<std::pair<std::string, std::string>> {
                                 { "Cache-Control", "no-store" },
                                 { "Content-Security-Policy", std::string(webui::CapturePagePolicy) } }));
    EXPECT_EQ(webui::CapturePagePolicy.find("script"), std::string_view::npos);
    EXPECT_EQ(webui::serve_capture_page({ "", "/page-1" }).body, "<p>hi</p>") << "a reload gets it again";
    webui::remove_capture_page("page-1");
    auto gone = webui::serve_capture_page({ "", "/page-1" });
    // The answer for a page that is gone carries the same headers as a served one, so neither is
    // cached.
    EXPECT_EQ(gone.status, 404);
    EXPECT_TRUE(gone.body.empty());
    EXPECT_EQ(gone.headers, (std::vector<std::pair<std::string, std::string>> {
                                { "Cache-Control", "no-store" },
                                { "Content-Security-Policy", std::string(webui::CapturePagePolicy) } }));

    // Runs once without a picture and once with bytes. The hex escape ends before the "P", which
    // is no hex digit, so the sample is four bytes long.
    for (const auto& png : { std::optional<std::string>(), std::optional<std::string>("\x89PNG") }) {
        auto shot = webui::shot_frame_response(png);
        EXPECT_EQ(shot.status, png ? 200 : 404);
        EXPECT_EQ(shot.content_type, png ? "image/png" : "");
        EXPECT_EQ(shot.headers, (std::vector<std::pair<std::string, std::string>> {
                                    { "Access-Control-Allow-Origin", "kavelu://app" }, { "Cache-Control", "no-store" } }));
    }
}

TEST(AppAssets, ServedDecompressedWithThePolicyAndMissingOnesAre404)
{
    std::string page = "<!doctype html><title>Kavelu</title>";
    // ZSTD_compressBound gives the largest size the result can have; the next line cuts the buffer
    // to the size really used.
    std::string packed(ZSTD_compressBound(page.size()), '\0');
    packed.resize(ZSTD_compress(packed.data(), packed.size(), page.data(), page.size(), 3));
    // The entry pairs the compressed bytes with the length of the page before compression.
    const webui::EmbeddedAsset table[] = { { "index.html", "text/html; charset=utf-8", packed, page.size() } };
    auto policy = startup::build_app_config().content_security_policy;

    // The bare slash stands for index.html, and the query plays no part in the lookup.
    for (const char* path : { "/", "/index.html", "index.html?x=1" }) {
        auto response = webui::serve_app_asset(table, path, policy);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, page);
        EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
        ASSERT_FALSE(response.headers.empty());
        // The policy is expected as the first header, so adding another one before it fails here.
        EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string> { "Content-Security-Policy", policy }));
    }
    // Names are matched exactly: ".." is not folded away to reach index.html, and case counts.
    for (const char* path : { "/missing.js", "/../index.html", "/INDEX.HTML" })
        EXPECT_EQ(webui::serve_app_asset(table, path, policy).status, 404) << path;
}

TEST(AppConfig, WindowPolicyAndGrants)
{
    auto config = startup::build_app_config();
    EXPECT_EQ(config.identifier, "ai.kavelu.markdown");
    EXPECT_EQ(config.main_window.label, "main");
    EXPECT_EQ(config.main_window.width, 1320);
    EXPECT_EQ(config.main_window.min_height, 320);
    // Only the start and end of the policy are pinned, so sources in between can change without
    // touching this test.
    EXPECT_TRUE(config.content_security_policy.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: data: asset: "));
    EXPECT_TRUE(config.content_security_policy.ends_with("; object-src 'none'; frame-src about:; base-uri 'none'"));

    // Grants follow the window's label: "main" and labels starting with "window-" get the
    // functions of a full window, while "shot-0" may listen for events but not open dialogs or
    // check for updates. The last line shows that "main" has limits too.
    EXPECT_TRUE(platform::is_shell_function_granted("main", "dialog.open"));
    EXPECT_TRUE(platform::is_shell_function_granted("window-1b4e28ba-2fa1-11d2-883f-0016d3cca427", "clipboard.write_html"));
    EXPECT_TRUE(platform::is_shell_function_granted("shot-0", "event.listen"));
    EXPECT_FALSE(platform::is_shell_function_granted("shot-0", "dialog.open"));
    EXPECT_TRUE(platform::is_shell_function_granted("window-2", "updater.release"));
    EXPECT_FALSE(platform::is_shell_function_granted("shot-0", "updater.check"));
    EXPECT_TRUE(platform::is_shell_function_granted("window-2", "window.set_page_caret"));
    EXPECT_FALSE(platform::is_shell_function_granted("shot-0", "window.set_page_caret"));
    EXPECT_FALSE(platform::is_shell_function_granted("kavelu-capture-3", "event.emit"));
    EXPECT_FALSE(platform::is_shell_function_granted("main", "clipboard.clear"));
}

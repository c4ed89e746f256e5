// The desktop's recent-documents list and default applications, against the real GTK
// and GIO in temporary XDG folders, checked the way other programs read them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "documents/support/session.h"
#include "platform/linux/default_apps.h"
#include "platform/linux/recent_documents.h"
#include "support/private_display.h"

namespace kavelu::testing {

namespace {

// Filled in before the first test and removed after the last; the tests find the data and config
// folders under it.
std::filesystem::path xdg_root;
// Whether GTK could be initialised, be it on the given display or on the private one.
bool have_display = false;
// GTK keeps its recent list only with a display; without one, a private X server
// stands in.
std::optional<PrivateDisplay> private_display;

// A file that cannot be opened reads as empty text, so a caller may poll for one that is not there
// yet.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The present time in UTC, as the trailing Z says, in the form the recent list's attributes take.
std::string now_iso()
{
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return text;
}

// GLib reads the XDG folders once per process, so they are set before any test runs.
class XdgFolders : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavelu-xdg-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so from here on the pattern is the
        // folder's real path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        xdg_root = pattern;
        std::filesystem::create_directories(xdg_root / "data");
        std::filesystem::create_directories(xdg_root / "config");
        ::setenv("XDG_DATA_HOME", (xdg_root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (xdg_root / "config").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("DESKTOP_SESSION");
        // The list has to hold a foreign entry before GTK first reads it.
        write_other_programs_entry();
        // A display that is already named is kept. A private one must be in the environment before
        // gtk_init_check, which opens the display found there.
        if (!std::getenv("DISPLAY")) {
            private_display.emplace("640x480x24");
            if (!private_display->name.empty())
                ::setenv("DISPLAY", private_display->name.c_str(), 1);
        }
        have_display = gtk_init_check(nullptr, nullptr);
    }
    void TearDown() override
    {
        private_display.reset();
        // A folder that cannot be removed does not fail the run.
        std::error_code ignored;
        std::filesystem::remove_all(xdg_root, ignored);
    }

private:
    // The entry is registered to gedit alone and stamped with the present time. It is what shows
    // that clearing the list takes out this program's documents and no others.
    static void write_other_programs_entry()
    {
        std::string at = now_iso();
        std::ofstream(xdg_root / "data" / "recently-used.xbel")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\""
               " xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <bookmark href=\"file:///elsewhere/theirs.md\" added=\"" << at << "\" modified=\"" << at << "\" visited=\"" << at << "\">\n"
               "    <info><metadata owner=\"http://freedesktop.org\">\n"
               "      <mime:mime-type type=\"text/markdown\"/>\n"
               "      <bookmark:applications><bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\" modified=\""
            << at << "\" count=\"1\"/></bookmark:applications>\n"
               "    </metadata></info>\n"
               "  </bookmark>\n"
               "</xbel>\n";
    }
};

// The variable exists for its initialiser, which registers the folders before main runs the tests.
// GoogleTest owns the environment and deletes it.
[[maybe_unused]] auto* const xdg_environment = ::testing::AddGlobalTestEnvironment(new XdgFolders);

// Runs the default main loop until the recent list on disk satisfies `done`; the
// manager writes its file a moment after a change.
template<typename Done>
std::string recent_file_once(Done done)
{
    auto path = xdg_root / "data" / "recently-used.xbel";
    // When the time runs out the last text read is returned all the same, so callers check their
    // condition again on the result.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        // Handles what is pending without blocking; the manager's delayed write depends on this
        // loop being run.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        text = read_text(path);
        if (done(text))
            return text;
        g_usleep(20000);
    }
    return text;
}

// What a shell command prints, without the line ends at its close, so that it compares equal to a
// bare file name. Empty when the command cannot be started.
std::string command_output(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    ::pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

}

class DesktopRecent : public DocumentSession { };

// Goes the whole way from the engine's open and clearRecent requests to the file on disk, which
// other programs read too.
TEST_F(DesktopRecent, OpenedMarkdownReachesTheListAndClearingLeavesOtherProgramsEntries)
{
    if (!have_display)
        GTEST_SKIP() << "no X display and no Xvfb to start one";
    // Must be in place before the document is opened, since the open is what should reach the
    // list.
    engine->shell_recent = platform::create_gtk_recent_documents();
    auto notes = write_file("notes.md", "# notes\n");
    std::string id = ask({ { "type", "open" }, { "path", notes } })["id"];
    ASSERT_FALSE(id.empty());
    // The list names documents by URI, so the path is escaped by GLib as well. With the
    // attribute's quotes around it, a longer path that merely begins the same does not match.
    gchar* uri = g_filename_to_uri(notes.c_str(), nullptr, nullptr);
    std::string ours = std::string("href=\"") + uri + "\"";
    g_free(uri);

    auto text = recent_file_once([&](const std::string& t) { return t.find(ours) != std::string::npos; });
    EXPECT_NE(text.find(ours), std::string::npos) << text;
    EXPECT_NE(text.find("file:///elsewhere/theirs.md"), std::string::npos) << text;

    EXPECT_EQ(ask({ { "type", "clearRecent" } }), nullptr);
    // Waits for the entry to go; the foreign one must still be there in that same text.
    text = recent_file_once([&](const std::string& t) { return t.find(ours) == std::string::npos; });
    EXPECT_EQ(text.find(ours), std::string::npos) << text;
    EXPECT_NE(text.find("file:///elsewhere/theirs.md"), std::string::npos) << text;
}

// The claims build on each other: Markdown first, which must leave plain text alone, then text,
// which must keep Markdown.
TEST(DesktopDefaultApps, ClaimsAreWhatOtherProgramsReadBack)
{
    auto apps = platform::create_gio_default_apps();
    auto desktop_file = xdg_root / "data" / "applications" / "ai.kavelu.markdown.desktop";
    auto before = apps->status();
    EXPECT_TRUE(before.supported);
    EXPECT_FALSE(before.is_default);
    EXPECT_FALSE(before.text_default);
    // Asking writes nothing; the first claim brings the program's desktop file.
    EXPECT_FALSE(std::filesystem::exists(desktop_file));

    auto markdown = apps->claim(platform::DefaultAppKind::Markdown);
    ASSERT_TRUE(std::filesystem::exists(desktop_file));
    EXPECT_NE(read_text(desktop_file).find("MimeType=text/markdown;"), std::string::npos);
    EXPECT_TRUE(markdown.is_default);
    EXPECT_FALSE(markdown.text_default);
    EXPECT_FALSE(markdown.refused);
    // xdg-mime is a process of its own, so it can answer only from what the claim wrote to the XDG
    // folders.
    EXPECT_EQ(command_output("xdg-mime query default text/markdown"), "ai.kavelu.markdown.desktop");

    auto text = apps->claim(platform::DefaultAppKind::Text);
    EXPECT_TRUE(text.is_default);
    EXPECT_TRUE(text.text_default);
    EXPECT_EQ(command_output("xdg-mime query default text/plain"), "ai.kavelu.markdown.desktop")
        << read_text(xdg_root / "config" / "mimeapps.list");
}

}

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "database/database.h"
#include "database/workspace_rows.h"
#include "documents/support/session.h"
#include "documents/watches.h"
#include "filesystem/event_ring.h"

namespace kavelu::testing {

namespace {

using namespace std::chrono_literals;

// Far longer than the one-second poll of a window: a slow machine must not fail the
// test, and a working watcher answers in milliseconds.
constexpr auto EventWait = 5s;

class Watches : public DocumentSession {
protected:
    void SetUp() override
    {
        DocumentSession::SetUp();
        folder = std::filesystem::canonical(files).string();
    }

    std::string open(const std::string& name, const std::string& bytes = "text\n") { return open_written(name, bytes); }

    void set_workspace(const std::string& label, const std::string& path)
    {
        engine->workspaces.with([&](auto& workspaces) { workspaces[label] = path; });
        filesystem::refresh_watches(*engine);
    }

    nlohmann::json events(std::uint64_t after, const std::string& window = "main")
    {
        return ask({ { "type", "events" }, { "after", after } }, window);
    }

    std::uint64_t last_sequence()
    {
        return engine->event_ring->with([](filesystem::EventRing& ring) { return ring.sequence; });
    }

    /// How many events after `after` name `path`, as a window without a workspace
    /// reads them (its polls touch no workspace index).
    int count_naming(std::uint64_t after, const std::string& path)
    {
        int count = 0;
        for (const auto& event : events(after, "poller"))
            for (const auto& named : event["paths"])
                if (named == path) {
                    ++count;
                    break;
                }
        return count;
    }

    /// Polls as a window does until an event after `after` names `path`.
    bool wait_for_path(std::uint64_t after, const std::string& path, int times = 1)
    {
        auto until = std::chrono::steady_clock::now() + EventWait;
        while (std::chrono::steady_clock::now() < until) {
            if (count_naming(after, path) >= times)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    /// Waits until no event has come for a full second: a loaded machine delivers
    /// the events of an earlier change late, and a quarter second of quiet proved too
    /// short under a heavily loaded build.
    void settle()
    {
        auto until = std::chrono::steady_clock::now() + 2 * EventWait;
        auto seen = last_sequence();
        int quiet = 0;
        while (quiet < 4 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(250ms);
            auto now = last_sequence();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
    }

    std::string folder;
};

}

TEST_F(Watches, ChangesByAnotherProcessArriveAsNumberedEvents)
{
    open("notes.md");
    auto before = last_sequence();
    run_elsewhere("printf changed > " + folder + "/notes.md; printf new > " + folder + "/other.md");
    ASSERT_TRUE(wait_for_path(before, folder + "/notes.md"));
    ASSERT_TRUE(wait_for_path(before, folder + "/other.md"));
    // The second file's close may come in an event of its own a moment later.
    settle();
    auto seen = events(before);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i]["sequence"], before + 1 + i);
        EXPECT_EQ(seen[i]["error"], nullptr);
    }
    // Reading takes nothing out of the ring: another window reads the same, and a
    // window that has seen the last number gets nothing new.
    EXPECT_EQ(events(before, "other"), seen);
    EXPECT_EQ(events(last_sequence()), nlohmann::json::array());

    // Reading a file changes nothing, and nothing reaches the ring.
    std::this_thread::sleep_for(200ms);
    auto quiet = last_sequence();
    run_elsewhere("cat " + folder + "/notes.md " + folder + "/other.md > /dev/null");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(events(quiet), nlohmann::json::array());
}

TEST_F(Watches, AWorkspaceIsWatchedRecursivelyFoldersMadeLaterIncluded)
{
    set_workspace("main", folder);
    auto before = last_sequence();
    // The file is written right after its folders are made, before any watch on them
    // could be set: it is reported all the same.
    run_elsewhere("mkdir -p " + folder + "/a/b && printf x > " + folder + "/a/b/deep.md");
    EXPECT_TRUE(wait_for_path(before, folder + "/a/b/deep.md"));
    auto later = last_sequence();
    run_elsewhere("printf y >> " + folder + "/a/b/deep.md");
    EXPECT_TRUE(wait_for_path(later, folder + "/a/b/deep.md"));
    // A folder moved within the workspace keeps being watched under its new name.
    run_elsewhere("mv " + folder + "/a " + folder + "/c");
    std::this_thread::sleep_for(200ms);
    auto moved = last_sequence();
    run_elsewhere("printf z >> " + folder + "/c/b/deep.md");
    EXPECT_TRUE(wait_for_path(moved, folder + "/c/b/deep.md"));
    EXPECT_EQ(count_naming(moved, folder + "/a/b/deep.md"), 0);
}

TEST_F(Watches, ADocumentInTheWorkspaceFolderIsReportedByBothWatches)
{
    set_workspace("main", folder);
    open("twice.md");
    auto before = last_sequence();
    run_elsewhere("printf again > " + folder + "/twice.md");
    EXPECT_TRUE(wait_for_path(before, folder + "/twice.md", 2));
}

TEST_F(Watches, ClosingTheLastDocumentOfAFolderStopsItsWatch)
{
    auto id = open("closing.md");
    ASSERT_EQ(ask({ { "type", "close" }, { "id", id }, { "discard", false } }), nullptr);
    // Changes inside a sub-folder are not the folder's own entries.
    std::filesystem::create_directories(files / "inner");
    auto before = last_sequence();
    run_elsewhere("printf gone > " + folder + "/closing.md; printf x > " + folder + "/inner/n.md");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events(before), nlohmann::json::array());
}

TEST_F(Watches, UnwatchUnderStopsTheWatchesOfFoldersAtOrUnderAPathUntilTheNextRefresh)
{
    std::filesystem::create_directories(files / "inner");
    set_workspace("main", folder);
    auto start = last_sequence();
    open("inner/kept.md");
    // The writing of the file itself is reported first; it must not be counted below.
    ASSERT_TRUE(wait_for_path(start, folder + "/inner/kept.md"));
    settle();
    filesystem::unwatch_under(*engine, folder + "/inner");
    auto before = last_sequence();
    // One notification (a new mode), so each watch reports it in exactly one event;
    // touch would open and close the file as well, two notifications a loaded machine
    // can deliver in two reads.
    run_elsewhere("chmod 0640 " + folder + "/inner/kept.md");
    // The workspace's watch lies above the path and still covers it; the document
    // folder's own watch is gone, so the change is reported once, not twice.
    ASSERT_TRUE(wait_for_path(before, folder + "/inner/kept.md"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_naming(before, folder + "/inner/kept.md"), 1);

    filesystem::refresh_watches(*engine);
    auto after = last_sequence();
    run_elsewhere("printf z > " + folder + "/inner/kept.md");
    EXPECT_TRUE(wait_for_path(after, folder + "/inner/kept.md", 2));
    // The write's later notifications may still be on their way; they must not be
    // taken for a report from a watch that is gone.
    settle();

    filesystem::unwatch_under(*engine, folder);
    auto none = last_sequence();
    run_elsewhere("printf w > " + folder + "/inner/kept.md");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(events(none), nlohmann::json::array());
}

TEST_F(Watches, AnOverflowingQueueBecomesAnErrorEvent)
{
    std::string first = write_file("one.md", "");
    std::string second = write_file("two.md", "");
    set_workspace("main", folder);
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 16384;
    limit_file >> limit;
    ASSERT_GT(limit, 0);
    ASSERT_LT(limit, 1 << 22) << "a queue this long takes too long to fill";
    filesystem::hold_watch_reading(*engine, true);
    auto before = last_sequence();
    // Alternating files: the kernel folds only identical consecutive notifications.
    int a = ::open(first.c_str(), O_WRONLY);
    int b = ::open(second.c_str(), O_WRONLY);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (long i = 0; i <= limit; ++i) {
        ASSERT_EQ(::pwrite(a, "x", 1, 0), 1);
        ASSERT_EQ(::pwrite(b, "y", 1, 0), 1);
    }
    ::close(a);
    ::close(b);
    // Made once the queue is full: its notification is lost with the rest.
    std::filesystem::create_directories(files / "late");
    filesystem::hold_watch_reading(*engine, false);
    auto until = std::chrono::steady_clock::now() + EventWait;
    nlohmann::json overflow;
    while (overflow.is_null() && std::chrono::steady_clock::now() < until) {
        for (const auto& event : events(before))
            if (!event["error"].is_null())
                overflow = event;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(overflow.is_null()) << "no error event after an overflow";
    EXPECT_EQ(overflow["paths"], nlohmann::json::array());
    EXPECT_NE(overflow["error"].get<std::string>().find("overflowed"), std::string::npos) << overflow;
    // The workspace's watch still covers every folder, the one made unseen too.
    auto later = last_sequence();
    run_elsewhere("printf x > " + folder + "/late/seen.md");
    EXPECT_TRUE(wait_for_path(later, folder + "/late/seen.md"));
}

TEST_F(Watches, TheRingKeepsTheLast256EventsNumberedInOrder)
{
    auto before = last_sequence();
    engine->event_ring->with([](filesystem::EventRing& ring) {
        for (int i = 0; i < 300; ++i)
            filesystem::push_file_event(ring, { "/p/" + std::to_string(i) }, std::nullopt);
    });
    auto all = events(0);
    ASSERT_EQ(all.size(), 256u);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]["sequence"], before + 45 + i);
    EXPECT_EQ(all.front()["paths"], nlohmann::json::array({ "/p/44" }));
    EXPECT_EQ(all.back()["paths"], nlohmann::json::array({ "/p/299" }));
    // A window behind the oldest kept event gets everything kept; one inside the ring
    // gets what came after its number.
    EXPECT_EQ(events(before + 1), all);
    auto tail = events(before + 298);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0]["sequence"], before + 299);
}

TEST_F(Watches, EventsKeepTheWindowsWorkspaceIndexInStep)
{
    set_workspace("main", folder);
    auto before = last_sequence();
    run_elsewhere("printf 12345 > " + folder + "/indexed.md; printf png > " + folder + "/pic.png");
    ASSERT_TRUE(wait_for_path(before, folder + "/indexed.md"));
    ASSERT_TRUE(wait_for_path(before, folder + "/pic.png"));
    auto indexed = [&] {
        return database::list_workspace_file_paths(*engine->database, folder).value_or(std::vector<std::string> { "?" });
    };
    // Another window's poll leaves this window's index alone.
    events(before, "other");
    EXPECT_EQ(indexed(), std::vector<std::string> {});
    events(before);
    EXPECT_EQ(indexed(), std::vector<std::string> { folder + "/indexed.md" });

    auto removed = last_sequence();
    run_elsewhere("rm " + folder + "/indexed.md");
    ASSERT_TRUE(wait_for_path(removed, folder + "/indexed.md"));
    events(removed);
    EXPECT_EQ(indexed(), std::vector<std::string> {});
}

TEST_F(Watches, AFolderThatCannotBeWatchedIsOneErrorEventAndNoFailure)
{
    // Folders nested past the longest path the system takes: the tree cannot be
    // listed whole, so the workspace cannot be watched.
    int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    std::string name(200, 'n');
    for (int depth = 0; depth < 25; ++depth) {
        ASSERT_EQ(::mkdirat(at, name.c_str(), 0755), 0);
        int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(at);
        ASSERT_GE(next, 0);
        at = next;
    }
    ::close(at);
    auto before = last_sequence();
    set_workspace("main", folder);
    auto seen = events(before);
    ASSERT_EQ(seen.size(), 1u) << seen;
    EXPECT_EQ(seen[0]["paths"], nlohmann::json::array());
    EXPECT_TRUE(seen[0]["error"].get<std::string>().starts_with("Cannot watch " + folder + "/")) << seen;
    // The folder stays unwatched, and a later refresh tries again.
    run_elsewhere("printf x > " + folder + "/unseen.md");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_naming(before, folder + "/unseen.md"), 0);
    filesystem::refresh_watches(*engine);
    EXPECT_EQ(events(before).size(), 2u);
}

TEST_F(Watches, TheSystemsWatchLimitIsAnErrorEventNamingIt)
{
    for (const char* name : { "a", "b", "c", "d", "e" })
        std::filesystem::create_directories(files / name);
    // The themes folder takes one watch; the workspace needs six.
    std::string command = "unshare -U -r " + std::string(KAVELU_TEST_BIN) + "/watch-limit " + folder + " "
        + (root / "limited").string() + " 3";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, read);
    int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no user namespace to lower the watch limit in (" << command << ")";
    auto reply = nlohmann::json::parse(output, nullptr, false);
    ASSERT_TRUE(reply.is_array()) << output;
    ASSERT_EQ(reply.size(), 1u) << reply;
    EXPECT_EQ(reply[0]["paths"], nlohmann::json::array());
    std::string error = reply[0]["error"];
    EXPECT_TRUE(error.starts_with("Cannot watch " + folder)) << error;
    EXPECT_NE(error.find("limit of inotify watches"), std::string::npos) << error;
}

TEST_F(Watches, AFolderDeletedAndMadeAgainIsWatchedAgain)
{
    auto inner = files / "again";
    std::filesystem::create_directories(inner);
    std::string path = std::filesystem::canonical(inner).string();
    set_workspace("main", path);
    std::filesystem::remove_all(inner);
    std::filesystem::create_directories(inner);
    std::this_thread::sleep_for(100ms);
    filesystem::refresh_watches(*engine);
    auto before = last_sequence();
    run_elsewhere("printf x > " + path + "/back.md");
    EXPECT_TRUE(wait_for_path(before, path + "/back.md"));
}

}

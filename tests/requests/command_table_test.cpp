#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "requests/blocking_pool.h"
#include "requests/command_table.h"
#include "startup/process_clock.h"

using namespace kavelu;
using Json = nlohmann::json;

namespace {

// Lets commands run without real windows: two calls note the label they were given, and the others
// do nothing or return fixed values. `labels` reports a single window, "main", which is also the
// default caller in the fixture.
class RecordingWindows final : public platform::WindowHost {
public:
    void bring_forward(const std::string& label) override { brought.push_back(label); }
    void present(const std::string& label) override { presented.push_back(label); }
    void send_event(const std::string&, const std::string&, const Json&) override { }
    void broadcast_event(const std::string&, const Json&) override { }
    void send_channel(const std::string&, std::uint64_t, const Json&) override { }
    std::vector<std::string> labels() const override { return { "main" }; }
    Result<void> create_editor_window(const std::string&, const platform::WindowPlacement&) override { return {}; }
    Result<void> destroy_window(const std::string&) override { return {}; }
    Result<void> resize_window(const std::string&, double, double) override { return {}; }
    Result<void> move_window(const std::string&, double, double) override { return {}; }
    Result<void> centre_window(const std::string&) override { return {}; }
    std::vector<platform::Monitor> monitors() const override { return {}; }
    std::vector<std::string> brought;
    std::vector<std::string> presented;
};

// Hands one reply from the thread that produces it to the waiting test. The mutex covers both
// `reply` and `thread`.
struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<platform::CommandReply> reply;
    std::thread::id thread;

    platform::CommandReply wait()
    {
        std::unique_lock lock(mutex);
        // The predicate makes a reply that arrived before the wait count, and ignores spurious
        // wakeups. After ten seconds without one, the caller gets a rejection, so a lost reply
        // fails the test instead of hanging it.
        done.wait_for(lock, std::chrono::seconds(10), [&] { return reply.has_value(); });
        return reply.value_or(platform::CommandReply::reject("no answer"));
    }
};

class CommandTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        startup::record_process_start();
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("kavelu-commands-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        engine = std::make_shared<Engine>();
        engine->launch_files = std::make_shared<session::LaunchFiles>();
    }
    void TearDown() override
    {
        ::unsetenv("KAVELU_STARTUP_METRICS");
        // The environment belongs to the whole process, so the variable is cleared above for later
        // tests, whether or not this one set it.
        std::filesystem::remove_all(folder);
    }

    platform::CommandReply call(std::string name, std::string arguments, std::string label = "main", bool* handled = nullptr)
    {
        // Shared with the reply callback, so a reply that comes after the wait has given up still
        // has somewhere to be stored.
        auto answer = std::make_shared<Answer>();
        platform::CommandCall call { std::move(name), std::move(arguments), std::move(label),
                                     [answer](platform::CommandReply reply) {
                                         std::lock_guard lock(answer->mutex);
                                         // The thread is stored before the reply and under the
                                         // same lock, so once the waiter sees a reply the thread
                                         // is there as well.
                                         answer->thread = std::this_thread::get_id();
                                         answer->reply = std::move(reply);
                                         answer->done.notify_all();
                                     },
                                     {} };
        requests::CommandContext context { engine, &pool, &windows };
        bool was_handled = requests::invoke_handler(call, context);
        if (handled)
            *handled = was_handled;
        // An unhandled call gets no reply, so waiting would only run into the timeout. The text is
        // built from `call.name` because `name` has been moved from.
        if (!was_handled)
            return platform::CommandReply::reject(requests::unknown_command_text(call.name));
        auto reply = answer->wait();
        last_thread = answer->thread;
        return reply;
    }

    std::filesystem::path folder;
    std::shared_ptr<Engine> engine;
    requests::BlockingPool pool { 2 };
    RecordingWindows windows;
    std::thread::id last_thread;
};

}

TEST_F(CommandTable, UnknownCommandNamesAreNotHandled)
{
    // Names must match exactly: a capital letter, a trailing space, an empty name and a longer
    // name are all unknown.
    for (const char* name : { "Request", "request ", "", "requestx", "plugin:event|emit" }) {
        // Starts as true so that the check below passes only if the call really set it to false.
        bool handled = true;
        auto reply = call(name, R"({"request":{"type":"ready"}})", "main", &handled);
        EXPECT_FALSE(handled) << name;
        EXPECT_EQ(reply.value, Json(std::string("command ") + name + " not found"));
    }
}

TEST_F(CommandTable, DecodingFailuresRejectWithPlainText)
{
    struct Case {
        const char* arguments;
        // The third row repeats `request`: the later value, an empty array, wins and lacks its
        // type. In the fourth the first element names the type, so only the 1 is left and is
        // counted as length 1 against the 0 elements `ready` takes.
        const char* text;
    } cases[] = {
        { R"({})", "invalid args `request` for command `request`: command request missing required key request" },
        { R"({"request":"ready"})", "invalid args `request` for command `request`: invalid type: string \"ready\", expected internally tagged enum Request" },
        { R"({"request":{"type":"ready"},"request":[]})", "invalid args `request` for command `request`: missing field `type`" },
        { R"({"request":["ready",1]})", "invalid args `request` for command `request`: invalid length 1, expected 0 elements in sequence" },
    };
    for (const auto& c : cases) {
        auto reply = call("request", c.arguments);
        EXPECT_FALSE(reply.ok) << c.arguments;
        EXPECT_EQ(reply.value, Json(c.text)) << c.arguments;
    }
}

TEST_F(CommandTable, ReadyRunsOnThePoolAndWritesTheMetricsFile)
{
    auto metrics = folder / "startup.Json";
    ::setenv("KAVELU_STARTUP_METRICS", metrics.c_str(), 1);
    auto reply = call("request", R"({"request":{"type":"ready","ignored":{"a":[null]}}})");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // The handler must not run on the thread that called it; the helper recorded where the reply
    // came from.
    EXPECT_NE(last_thread, std::this_thread::get_id());
    ASSERT_TRUE(reply.value["readyMs"].is_number_float());
    EXPECT_GT(reply.value["readyMs"].get<double>(), 0.0);

    std::ifstream in(metrics);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file has to hold byte for byte the same JSON as the reply, which also rules out a
    // trailing newline.
    EXPECT_EQ(text, reply.value.dump()) << "compact, no line end";
    EXPECT_TRUE(text.starts_with("{\"readyMs\":"));

    ::setenv("KAVELU_STARTUP_METRICS", (folder / "missing" / "m.Json").c_str(), 1);
    auto failed = call("request", R"({"request":{"type":"ready"}})");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value["code"], "Io");
}

TEST_F(CommandTable, KindsWithoutHandlersAnswerAnInvalidErrorNamingTheKind)
{
    // The request decodes without trouble, so the refusal comes from a later stage: it has an
    // error code, unlike the plain text for bad arguments.
    auto reply = call("request", R"({"request":{"type":"clipboardImage","id":"x","src":"a.png"}})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value["code"], "Invalid");
    EXPECT_NE(reply.value["message"].get<std::string>().find("`clipboardImage`"), std::string::npos);
}

TEST_F(CommandTable, LaunchFilesGoToTheFocusedWindowOnce)
{
    // Two sources are filled: files given at launch, and a queue kept for one window in the
    // session state.
    engine->launch_files->append({ "/a.md", "/b.md" });
    engine->session.with([](session::SessionState& state) { state.queued["window-1"] = { "/q.md" }; });

    // The other window asks first and gets only its own queue, which leaves the launch files for
    // "main". Asking again from "main" gives an empty array, because the first answer took them.
    EXPECT_EQ(call("request", R"({"request":{"type":"openedFiles"}})", "window-1").value, Json({ "/q.md" }));
    EXPECT_EQ(call("request", R"({"request":{"type":"openedFiles"}})", "main").value, Json({ "/a.md", "/b.md" }));
    EXPECT_EQ(call("request", R"({"request":{"type":"openedFiles"}})", "main").value, Json::array());

    engine->launch_files->append({ std::string("/bad\xff.md") });
    // The array form with the type alone is a complete request here. The path's \xff byte cannot
    // be put into JSON, so the whole answer becomes an error.
    auto bad = call("request", R"({"request":["openedFiles"]})", "main");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, Json({ { "code", "Invalid" }, { "message", "path contains invalid UTF-8 characters" } }));
}

TEST_F(CommandTable, ClipboardCommandsReadTheirInputsBeforeAnythingElse)
{
    bool handled = false;
    // No body is no PNG.
    auto reply = call("clipboard_write_png", "{}", "main", &handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(reply.ok);
    // Here the message is an object with a key, not a finished text. The missing argument below is
    // caught while decoding and so comes back as a plain string.
    EXPECT_EQ(reply.value["message"]["key"], "backend.invalid");
    // The clipboard picture's command reads its one argument as the others do.
    auto missing = call("clipboard_image", "{}", "main", &handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "invalid args `id` for command `clipboard_image`: command clipboard_image missing required key id");
}

TEST(BlockingPool, RunsEveryQueuedTaskBeforeShutdownEndsAndSurvivesThrowingTasks)
{
    // Declared outside the block so that it outlives the pool whose tasks count into it.
    std::atomic<int> ran { 0 };
    {
        requests::BlockingPool pool(2, 1000);
        // An exception leaving a thread's function would end the process, so the pool has to catch
        // it and go on to the next task.
        EXPECT_TRUE(pool.submit([] { throw std::runtime_error("boom"); }));
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(pool.submit([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                ++ran;
            }));
        pool.shutdown();
        // With 101 tasks on two threads, and 100 of them sleeping, work is still queued when
        // shutdown is called. The full count shows that it returns only after the queue has been
        // drained.
        EXPECT_EQ(ran.load(), 100);
        EXPECT_FALSE(pool.submit([] {})) << "no work after shutdown";
    }
}

TEST(BlockingPool, RefusesWhenTheQueueIsFull)
{
    // One thread and room for two waiting tasks, so the limit can be reached with a handful of
    // submissions.
    requests::BlockingPool pool(1, 2);
    std::promise<void> started;
    std::promise<void> gate;
    // A shared future can be copied into the task, which a plain future cannot.
    auto opened = gate.get_future().share();
    EXPECT_TRUE(pool.submit([&started, opened] {
        started.set_value();
        opened.wait();
    }));
    // Once the one thread holds the first task, the queue itself is empty.
    started.get_future().wait();
    EXPECT_TRUE(pool.submit([] {}));
    EXPECT_TRUE(pool.submit([] {}));
    // Two tasks are waiting and the running one does not count, so this is the first to find no
    // room. It is refused at once, not blocked until a place is free.
    EXPECT_FALSE(pool.submit([] {}));
    // The gate must open before shutdown, which waits for the running task; the other way round
    // the two would wait for each other for ever.
    gate.set_value();
    pool.shutdown();
}

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "ai/support/fake_provider.h"
#include "ai/support/waiting_store.h"
#include "ai/tasks.h"
#include "engine.h"
#include "platform/credential_store.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"
#include "support.h"
#include "support/scratch.h"

using Json = nlohmann::json;
namespace fs = std::filesystem;
using kavelu::testing::chat_chunk;

namespace {

class AiTasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(provider.ready);
        folder = kavelu::testing::make_temporary_folder("kavelu-ai-tasks");
        engine = *kavelu::startup::create_engine(folder / "data", nullptr);
        engine->credential_store = std::make_shared<kavelu::platform::MemoryCredentialStore>();
        Json configured = configure(true);
        ASSERT_FALSE(configured.contains("error")) << configured;
        document = ask({ { "type", "openUntitled" }, { "text", "x" } })["id"];
        other_document = ask({ { "type", "openUntitled" }, { "text", "y" } }, "second")["id"];
    }
    void TearDown() override { fs::remove_all(folder); }

    Json ask(Json request, const std::string& window = "main")
    {
        return kavelu::requests::answer_request(*engine, window, std::move(request));
    }
    Json configure(bool enabled)
    {
        Json config { { "enabled", enabled }, { "provider", "custom" }, { "model", "m-1" }, { "customBaseUrl", provider.base_url() } };
        return ask({ { "type", "configureAi" }, { "config", config }, { "key", "sk-test" } });
    }
    Json start(const std::string& window = "main", std::string text = "Some text.", std::string instruction = "Shorten:")
    {
        const std::string& id = window == "main" ? document : other_document;
        Json input { { "id", id }, { "revision", 0 }, { "text", text }, { "instruction", instruction } };
        return ask({ { "type", "startAi" }, { "input", input } }, window);
    }
    Json update(const std::string& id, std::uint64_t offset, const std::string& window = "main")
    {
        return ask({ { "type", "aiUpdate" }, { "id", id }, { "offset", offset } }, window);
    }
    /// Polls as the card does, gathering the deltas, until the run has ended.
    Json finish(const std::string& id, std::string& answer, const std::string& window = "main")
    {
        std::uint64_t offset = 0;
        for (int i = 0; i < 2000; ++i) {
            Json got = update(id, offset, window);
            if (!got.contains("state"))
                return got;
            answer += got["delta"].get<std::string>();
            offset = got["offset"];
            if (got["state"] != "running")
                return got;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }
    static std::string key_of(const Json& reply)
    {
        if (!reply.contains("error"))
            return "ok";
        const Json& error = reply["error"];
        if (!error.contains("message") || !error["message"].is_object())
            return error.value("code", "") + ":" + error.value("message", "");
        std::string text = error["message"]["key"];
        if (auto labels = error["message"].value("labels", Json::object()); labels.contains("subject"))
            text += " subject=" + labels["subject"].get<std::string>();
        return text;
    }

    kavelu::testing::FakeProvider& provider = kavelu::testing::fake_provider();
    fs::path folder;
    std::shared_ptr<kavelu::Engine> engine;
    std::string document;
    std::string other_document;
};

}

TEST_F(AiTasks, StreamsTheAnswerThroughPollingAndKeepsItToItsWindow)
{
    provider.play({ chat_chunk("Caf\xC3\xA9"), chat_chunk(" ok"), "data: [DONE]\n\n" });
    Json id = start("main", "Some text.", "Fix {selected_text} and {selected_text}");
    ASSERT_TRUE(id.is_string()) << id;
    std::string answer;
    Json last = finish(id, answer);
    EXPECT_EQ(last["state"], "done") << last;
    EXPECT_EQ(last["error"], nullptr);
    EXPECT_EQ(answer, "Caf\xC3\xA9 ok");
    Json sent = Json::parse(kavelu::testing::from_latin1(provider.received()["body"]));
    EXPECT_EQ(sent["messages"][1]["content"], "Fix Some text. and Some text.");

    // Offsets: 0 and the end are always good; one inside "é" or past the end is not.
    EXPECT_EQ(update(id, 0)["delta"], "Caf\xC3\xA9 ok");
    Json at_end = update(id, 8);
    EXPECT_EQ(at_end["delta"], "");
    EXPECT_EQ(at_end["offset"], 8);
    EXPECT_EQ(key_of(update(id, 4)), "backend.invalid subject=backend.editRange");
    EXPECT_EQ(key_of(update(id, 9)), "backend.invalid subject=backend.editRange");

    // Another window sees nothing of it, exactly as for an unknown id.
    EXPECT_EQ(key_of(update(id, 0, "second")), "backend.taskMissing");
    EXPECT_EQ(key_of(ask({ { "type", "cancelAi" }, { "id", id } }, "second")), "backend.taskMissing");
    EXPECT_EQ(key_of(ask({ { "type", "releaseAi" }, { "id", id } }, "second")), "backend.taskMissing");
    EXPECT_EQ(key_of(update("no-such-task", 0)), "backend.taskMissing");

    // Cancelling an ended run changes nothing; releasing forgets it.
    EXPECT_EQ(ask({ { "type", "cancelAi" }, { "id", id } }), nullptr);
    EXPECT_EQ(update(id, 0)["state"], "done");
    EXPECT_EQ(ask({ { "type", "releaseAi" }, { "id", id } }), nullptr);
    EXPECT_EQ(key_of(update(id, 0)), "backend.taskMissing");
}

TEST_F(AiTasks, AFailedRunKeepsItsTextAndError)
{
    provider.play({ chat_chunk("part") });
    Json id = start();
    std::string answer;
    Json last = finish(id, answer);
    EXPECT_EQ(last["state"], "failed");
    EXPECT_EQ(last["error"]["message"]["key"], "backend.aiInterrupted");
    EXPECT_EQ(answer, "part");
}

TEST_F(AiTasks, StartRefusesBadInputInItsOrder)
{
    struct Case {
        const char* name;
        std::string text;
        std::string instruction;
        std::string outcome;
    };
    const Case cases[] = {
        { "empty text", "", "Go", "backend.aiInput" },
        { "blank instruction", "t", " \n\t ", "backend.aiInput" },
        { "text of 1 MiB and one byte", std::string((1 << 20) + 1, 'a'), "Go", "backend.aiInput" },
        { "instruction of 32 KiB and one byte", "t", std::string(32 * 1024 + 1, 'i'), "backend.aiInput" },
        { "prompt above 2 MiB", std::string(1 << 20, 'a'), "{selected_text}{selected_text}!", "backend.aiInput" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_of(start("main", c.text, c.instruction)), c.outcome) << c.name;

    Json input { { "id", document }, { "revision", 3 }, { "text", "t" }, { "instruction", "i" } };
    EXPECT_EQ(ask({ { "type", "startAi" }, { "input", input } })["error"]["code"], "Revision");
    input["revision"] = 0;
    EXPECT_EQ(ask({ { "type", "startAi" }, { "input", input } }, "second")["error"]["code"], "OtherWindow");
    input["model"] = { { "provider", "Custom" }, { "model", "m" } };
    EXPECT_EQ(key_of(ask({ { "type", "startAi" }, { "input", input } })), "backend.invalid subject=ui.aiFeaturesPage");

    ASSERT_FALSE(configure(false).contains("error"));
    EXPECT_EQ(key_of(start()), "backend.aiDisabled");
}

TEST_F(AiTasks, TwentyUnreleasedTasksFillTheTable)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i) {
        provider.play({ chat_chunk("a"), "data: [DONE]\n\n" });
        Json id = start(i % 2 ? "second" : "main");
        ASSERT_TRUE(id.is_string()) << i << id;
        std::string answer;
        ASSERT_EQ(finish(id, answer, i % 2 ? "second" : "main")["state"], "done");
        ids.push_back(id);
    }
    EXPECT_EQ(key_of(start()), "backend.taskBusy");
    EXPECT_EQ(key_of(start("second")), "backend.taskBusy");
    ASSERT_EQ(ask({ { "type", "releaseAi" }, { "id", ids[0] } }), nullptr);
    provider.play({ chat_chunk("a"), "data: [DONE]\n\n" });
    EXPECT_TRUE(start().is_string());
}

TEST_F(AiTasks, OneRunningTaskPerWindowAndReleaseOrCloseStopsIt)
{
    // Nothing is written: the run waits for its first byte.
    provider.play({}, 200, true);
    Json running = start();
    ASSERT_TRUE(running.is_string()) << running;
    ASSERT_TRUE(provider.received().is_object());
    EXPECT_EQ(key_of(start()), "backend.taskBusy");

    ASSERT_EQ(ask({ { "type", "cancelAi" }, { "id", running } }), nullptr);
    std::string answer;
    EXPECT_EQ(finish(running, answer)["state"], "cancelled");
    EXPECT_TRUE(provider.received(true).is_object()) << "the connection was closed";

    provider.play({ chat_chunk("so far") }, 200, true);
    Json released = start();
    ASSERT_TRUE(released.is_string()) << released;
    ASSERT_TRUE(provider.received().is_object());
    ASSERT_EQ(ask({ { "type", "releaseAi" }, { "id", released } }), nullptr);
    EXPECT_TRUE(provider.received(true).is_object()) << "the connection was closed";
    EXPECT_EQ(key_of(update(released, 0)), "backend.taskMissing");

    provider.play({ chat_chunk("so far") }, 200, true);
    Json closing = start("second");
    ASSERT_TRUE(closing.is_string()) << closing;
    ASSERT_TRUE(provider.received().is_object());
    ASSERT_EQ(ask({ { "type", "windowClosed" } }, "second"), nullptr);
    EXPECT_TRUE(provider.received(true).is_object()) << "the connection was closed";
    EXPECT_EQ(key_of(update(closing, 0, "second")), "backend.taskMissing");
}

TEST_F(AiTasks, SwitchingAiOffCancelsEveryWindowsTask)
{
    provider.play({}, 200, true);
    Json first = start();
    ASSERT_TRUE(first.is_string()) << first;
    ASSERT_TRUE(provider.received().is_object());
    provider.play({}, 200, true);
    Json second = start("second");
    ASSERT_TRUE(second.is_string()) << second;
    ASSERT_TRUE(provider.received().is_object());

    ASSERT_FALSE(configure(false).contains("error"));
    std::string answer;
    EXPECT_EQ(finish(first, answer)["state"], "cancelled");
    EXPECT_EQ(finish(second, answer, "second")["state"], "cancelled");
    EXPECT_EQ(answer, "");
}

TEST_F(AiTasks, AThreadThatCannotStartLeavesNoTask)
{
    kavelu::ai::AiTaskTable& table = kavelu::ai::ai_task_table(*engine);
    table.start_thread = [](std::function<void()>) { return false; };
    Json refused = start();
    EXPECT_EQ(refused["error"], Json({ { "code", "Invalid" }, { "message", "failed to spawn thread" } }));
    std::lock_guard lock(table.lock);
    EXPECT_TRUE(table.tasks.empty());
}

TEST(AiPrompt, BuildsTheUserMessage)
{
    using kavelu::ai::build_ai_prompt;
    EXPECT_EQ(*build_ai_prompt("Shorten.", "abc"), "Shorten.\n\n---\nabc");
    EXPECT_EQ(*build_ai_prompt("<{selected_text}|{selected_text}>", "x"), "<x|x>");
    EXPECT_EQ(*build_ai_prompt("{selected_text}", ""), "");
}

TEST(AiPrompt, ADisabledModelSuggestsAnother)
{
    using namespace kavelu::ai;
    auto model = [](std::string id, ModelStatus status, bool recommended = false, std::optional<std::string> replacement = {}) {
        return Model { id, "Name " + id, recommended, status, replacement, 0 };
    };
    Catalog catalog;
    catalog.providers["openai"].models = {
        model("old", ModelStatus::Disabled, false, "new"), model("first", ModelStatus::Deprecated, true),
        model("good", ModelStatus::Ok, true), model("new", ModelStatus::Ok),
        model("gone", ModelStatus::Disabled, false, "missing"),
    };
    catalog.providers["qwen"].models = { model("only", ModelStatus::Disabled) };
    struct Case {
        std::string provider;
        std::string model;
        std::string outcome;
    };
    const Case cases[] = {
        { "openai", "new", "ok" },
        { "openai", "first", "ok" },
        { "openai", "unlisted", "ok" },
        { "anthropic", "old", "ok" },
        { "openai", "old", "backend.aiModelDisabled model:Name old replacement:Name new" },
        { "openai", "gone", "backend.aiModelDisabled model:Name gone replacement:Name good" },
        { "qwen", "only", "backend.aiModelDisabled model:Name only replacement:" },
    };
    for (const auto& c : cases) {
        auto checked = check_model_not_disabled(catalog, c.provider, c.model);
        EXPECT_EQ(checked ? "ok" : kavelu::testing::message_with_values(checked.error()), c.outcome) << c.model;
    }
}

// A run whose key read waits on the keyring holds up no other assistant request;
// the assistant switched off meanwhile keeps the run from starting once the key is in.
TEST_F(AiTasks, AKeyReadThatWaitsHoldsUpNoOtherRequest)
{
    auto waiting = std::make_shared<kavelu::testing::WaitingStore>(true, false);
    engine->credential_store = waiting;
    ASSERT_FALSE(configure(true).contains("error"));
    Json started;
    std::thread run([&] { started = start(); });
    waiting->wait_for_caller();
    auto switched_off = std::async(std::launch::async, [&] {
        Json config { { "enabled", false }, { "provider", "custom" }, { "model", "m-1" }, { "customBaseUrl", provider.base_url() } };
        return ask({ { "type", "configureAi" }, { "config", config }, { "key", nullptr } });
    });
    // Generous: this only tells a deadlock from an answer, and lets the read go either way.
    bool answered_meanwhile = switched_off.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    waiting->release();
    run.join();
    EXPECT_TRUE(answered_meanwhile);
    Json reply = switched_off.get();
    EXPECT_FALSE(reply.contains("error")) << reply;
    EXPECT_EQ(key_of(started), "backend.aiDisabled");
}


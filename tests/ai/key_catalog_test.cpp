/*
 * Runs the AI key test and the catalogue refresh through the engine's JSON requests, with a local
 * fake provider at the other end. A test first queues the provider's reply with play, then sends a
 * request with ask, and last looks at what the provider received or at the stored catalogue row.
 * The fixture's clock moves only when a test moves it, so stamps can be compared exactly.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ai/catalog_refresh.h"
#include "ai/support/fake_provider.h"
#include "database/workspace_rows.h"
#include "engine.h"
#include "platform/credential_store.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"
#include "support/scratch.h"

using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string catalog_of_version(int version)
{
    std::ifstream in(KAVELU_SOURCE_DIR "/ui/data/ai-catalog.json");
    Json catalog = Json::parse(in);
    // Only the version differs from the shipped catalogue, so a copy made here can be turned down
    // for its number but not for its content.
    catalog["version"] = version;
    return catalog.dump();
}

class AiKeyAndCatalog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(provider.ready);
        folder = kavelu::testing::make_temporary_folder("kavelu-ai-key");
        engine = *kavelu::startup::create_engine(folder / "data", nullptr);
        // Set before the first request, so configure and the key test both work on this store.
        engine->credential_store = std::make_shared<kavelu::platform::MemoryCredentialStore>();
        // A background refresh may outlive the test: its clock holds its own value.
        engine->clock = [clock = now] { return clock->load(); };
        ::setenv("KAVELU_AI_CATALOG_URL", provider.base_url("/api/ai-catalog.json").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KAVELU_AI_CATALOG_URL");
        fs::remove_all(folder);
    }

    Json ask(Json request) { return kavelu::requests::answer_request(*engine, "main", std::move(request)); }
    Json configure(std::string model, Json key)
    {
        // The custom provider takes its address from the config, which sends the key test to the
        // fake provider.
        Json config { { "provider", "custom" }, { "model", model }, { "customBaseUrl", provider.base_url() } };
        return ask({ { "type", "configureAi" }, { "config", config }, { "key", key } });
    }
    kavelu::database::CatalogRow row() { return *kavelu::database::load_ai_catalog_row(*engine->database); }

    kavelu::testing::FakeProvider& provider = kavelu::testing::fake_provider();
    fs::path folder;
    std::shared_ptr<kavelu::Engine> engine;
    // Counts seconds. Atomic because a background refresh may read it while the test thread moves
    // it.
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(2'000'000'000);
};

}

TEST_F(AiKeyAndCatalog, TheKeyTestSendsOneSmallRequestAndReadsOnlyTheHead)
{
    // A blank model can be saved; it is the key test that refuses it.
    ASSERT_FALSE(configure(" ", "sk-key").contains("error"));
    Json refused = ask({ { "type", "aiTestKey" } });
    EXPECT_EQ(refused["error"]["message"]["key"], "backend.required") << refused;

    ASSERT_FALSE(configure("m-1", "sk-key").contains("error"));
    // The stream never ends: only a test that stops at the head answers.
    provider.play({ kavelu::testing::chat_chunk("x") }, 200, true);
    EXPECT_EQ(ask({ { "type", "aiTestKey" } }), Json({ { "ok", true } }));
    Json got = provider.received(true);
    EXPECT_EQ(got["path"], "/v1/chat/completions");
    EXPECT_EQ(got["headers"]["authorization"], "Bearer sk-key");
    Json body = Json::parse(kavelu::testing::from_latin1(got["body"]));
    EXPECT_EQ(body["max_tokens"], 1);
    EXPECT_EQ(body["messages"][1]["content"], "hi");

    provider.play({ R"({"error":{"code":"invalid_api_key"}})" }, 401);
    Json failed = ask({ { "type", "aiTestKey" } });
    EXPECT_EQ(failed["error"]["message"]["key"], "backend.aiHttp") << failed;
    EXPECT_EQ(failed["error"]["message"]["values"]["status"], "401");

    // Without a stored key a custom endpoint is asked without one.
    ASSERT_FALSE(configure("m-1", "").contains("error"));
    provider.play({ "data: [DONE]\n\n" });
    EXPECT_EQ(ask({ { "type", "aiTestKey" } }), Json({ { "ok", true } }));
    EXPECT_FALSE(provider.received()["headers"].contains("authorization"));
}

TEST_F(AiKeyAndCatalog, ARefreshKeepsOnlyANewerValidCopyAndStampsEveryAttempt)
{
    const std::string v4 = catalog_of_version(4);
    const std::string v5 = catalog_of_version(5);
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        int status;
        int answered;
    };
    // Order matters: version 3 stays in force until "newer" stores 5, which the last case then
    // needs. The oversized copy is still valid JSON of version 4, so only its size can rule it
    // out: were v4 1,000 bytes, 999 + 1,047,577 spaces + 1 gives 1,048,577, one byte over.
    const Case cases[] = {
        { "not JSON", { "{\"version\":" }, 200, 3 },
        { "fails the checks", { R"({"version":9,"updated":"x","providers":{}})" }, 200, 3 },
        { "same version", { catalog_of_version(3) }, 200, 3 },
        { "status 203", { v4 }, 203, 3 },
        { "status 304", {}, 304, 3 },
        { "over 1 MiB", { v4.substr(0, v4.size() - 1) + std::string((1 << 20) + 1 - v4.size(), ' ') + "}" }, 200, 3 },
        { "not UTF-8", { v4.substr(0, 20) + "\xFF" + v4.substr(20) }, 200, 3 },
        { "newer", { v5 }, 200, 5 },
        { "older than the stored copy", { v4 }, 200, 5 },
    };
    // The clock moves ten seconds per case, so a stamp equal to now must come from this attempt,
    // refused or not. It also shows that an explicit refresh does not wait for the day to pass.
    for (const auto& c : cases) {
        *now += 10;
        provider.play(c.writes, c.status);
        Json answered = ask({ { "type", "aiCatalogRefresh" } });
        EXPECT_EQ(answered["version"], c.answered) << c.name << answered.dump().substr(0, 200);
        EXPECT_EQ(row().checked, now->load()) << c.name;
        EXPECT_TRUE(provider.received().is_object()) << c.name;
    }
    // The row keeps the text exactly as received, and the older version 4 has not replaced it.
    EXPECT_EQ(row().value, v5);
    EXPECT_EQ(ask({ { "type", "aiCatalog" } })["version"], 5);
}

TEST_F(AiKeyAndCatalog, TheDailyRefreshIsDueADayAfterTheLastAttempt)
{
    EXPECT_TRUE(kavelu::ai::catalog_refresh_due(*engine)) << "never checked";
    // One second short of a day is not yet due; at exactly 86,400 seconds it is.
    ASSERT_TRUE(kavelu::database::store_ai_catalog_checked(*engine->database, *now - 86399));
    EXPECT_FALSE(kavelu::ai::catalog_refresh_due(*engine));
    ASSERT_TRUE(kavelu::database::store_ai_catalog_checked(*engine->database, *now - 86400));
    EXPECT_TRUE(kavelu::ai::catalog_refresh_due(*engine));
    ASSERT_TRUE(kavelu::database::store_ai_catalog_checked(*engine->database, *now + 5));
    EXPECT_FALSE(kavelu::ai::catalog_refresh_due(*engine)) << "a stamp in the future";

    // Not due: the refresh answers at once and leaves the stamp.
    auto refreshed = kavelu::ai::refresh_ai_catalog(*engine, false);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->version, 3u);
    EXPECT_EQ(row().checked, *now + 5);

    // Due: `aiCatalog` answers the copy in force and refreshes behind it.
    ASSERT_TRUE(kavelu::database::store_ai_catalog_checked(*engine->database, 0));
    // Queued before the request, since asking for the catalogue is what starts the refresh.
    provider.play({ catalog_of_version(4) });
    EXPECT_EQ(ask({ { "type", "aiCatalog" } })["version"], 3);
    ASSERT_TRUE(provider.received(true).is_object());
    // The new copy is stored at some later moment, so this polls for up to about five seconds (500
    // times 10 ms) instead of expecting it at once.
    for (int i = 0; i < 500 && ask({ { "type", "aiCatalog" } })["version"] != 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ask({ { "type", "aiCatalog" } })["version"], 4);
    // The stamp has gone from 0 to the current clock, so the background refresh records its
    // attempt too.
    EXPECT_EQ(row().checked, now->load());
}

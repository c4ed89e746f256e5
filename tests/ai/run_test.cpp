#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "ai/run.h"
#include "ai/support/peers.h"
#include "support.h"
#include "support/scratch.h"

using namespace kavelu;
using namespace kavelu::ai;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string latin1(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string from_latin1(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
            ++i;
        }
    }
    return out;
}

/// The fake provider: plays a script of writes and records the request it got.
class FakeProvider {
public:
    FakeProvider()
        : folder(kavelu::testing::make_temporary_folder("kavelu-fake-provider"))
    {
        play({});
        peer = std::make_unique<kavelu::testing::Peer>(std::vector<std::string> {
            "python3", KAVELU_SOURCE_DIR "/tests/ai/support/fake_provider.py", folder.string(), "0" });
        // The server takes a port of the system's choosing and names it once it listens.
        for (int i = 0; i < 1000 && port == 0; ++i) {
            std::ifstream in(folder / "port");
            if (!(in >> port))
                port = 0;
            if (port == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ready = port != 0 && kavelu::testing::wait_for_port(port);
    }
    ~FakeProvider()
    {
        peer.reset();
        fs::remove_all(folder);
    }

    void play(const std::vector<std::string>& writes, int status = 200, bool hold = false, bool small_buffer = false)
    {
        Json list = Json::array();
        for (const auto& write : writes)
            list.push_back(latin1(write));
        std::ofstream(folder / "script.json") << Json { { "status", status }, { "writes", list }, { "hold", hold }, { "small_buffer", small_buffer } }.dump();
        fs::remove(folder / "request.json");
    }
    /// The record of the last request; with `finished`, once the exchange is over.
    Json received(bool finished = false)
    {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(folder / "request.json");
            if (in) {
                Json record = nlohmann::json::parse(in, nullptr, false);
                if (!record.is_discarded() && (!finished || record.contains("finished")))
                    return record;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }

    records::AiConfig settings(std::string path = "/v1") const
    {
        records::AiConfig config;
        config.enabled = true;
        config.provider = "custom";
        config.model = "m-1";
        config.custom_base_url = "http://127.0.0.1:" + std::to_string(port) + path;
        return config;
    }

    fs::path folder;
    std::uint16_t port = 0;
    std::unique_ptr<kavelu::testing::Peer> peer;
    bool ready = false;
};

/// One provider for all the tests of this file: starting one costs more than a run.
FakeProvider& fake_provider()
{
    static FakeProvider provider;
    return provider;
}

AiSecrets with_key(std::string key)
{
    AiSecrets secrets;
    secrets.key = records::SecretText(std::move(key));
    return secrets;
}

struct Ran {
    std::string outcome;
    std::string answer;
};

Ran run_once(const records::AiConfig& settings, const AiSecrets& secrets)
{
    StreamWaker waker;
    RunAnswer answer;
    auto end = run_ai_task(settings, secrets, "Shorten this.", waker, answer);
    std::string outcome = !end ? kavelu::testing::message_with_values(end.error()) : *end == RunEnd::Done ? "done" : "cancelled";
    return { outcome, answer.text };
}

Ran run(const records::AiConfig& settings, const AiSecrets& secrets = with_key("sk-test"))
{
    // On a heavily loaded machine a connection to the local server has now and then
    // failed before any byte went either way (cause not found yet); that says nothing
    // of how a stream is read, so such a run is made once more.
    Ran ran = run_once(settings, secrets);
    if (ran.outcome.starts_with("backend.aiConnect"))
        ran = run_once(settings, secrets);
    return ran;
}

std::string chunk(std::string_view content)
{
    return "data: " + Json { { "choices", { { { "index", 0 }, { "delta", { { "content", content } } } } } } }.dump() + "\n\n";
}

}

TEST(AiRun, StreamsTheWholeAnswerWhereverTheStreamIsCut)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    const std::string stream = ": warming up\r\nevent: message\r\n" + chunk("H\xC3\xA9") +
                               "data: {\"choices\":[{\"index\":0,\r\ndata: \"delta\":{\"content\":\"\xE2\x82\xAC!\"}}]}\r\n\r\n"
                               "id: 7\n\ndata: [DONE]\n\n";
    for (std::size_t cut = 0; cut <= stream.size(); cut += 1) {
        provider.play({ stream.substr(0, cut), stream.substr(cut) });
        auto ran = run(provider.settings());
        ASSERT_EQ(ran.outcome, "done") << "cut at " << cut;
        ASSERT_EQ(ran.answer, "H\xC3\xA9\xE2\x82\xAC!") << "cut at " << cut;
    }
}

TEST(AiRun, SendsTheExactRequest)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    provider.play({ chunk("x") + "data: [DONE]\n\n" });
    ASSERT_EQ(run(provider.settings("/v1/")).outcome, "done");
    Json got = provider.received();
    EXPECT_EQ(got["method"], "POST");
    EXPECT_EQ(got["path"], "/v1/chat/completions");
    EXPECT_EQ(got["headers"]["authorization"], "Bearer sk-test");
    EXPECT_EQ(got["headers"]["accept"], "text/event-stream");
    EXPECT_EQ(got["headers"]["content-type"], "application/json");
    const std::string expected_body = Json { { "messages",
                       { { { "content", std::string(AiSystemPrompt) }, { "role", "system" } },
                         { { "content", "Shorten this." }, { "role", "user" } } } },
                     { "model", "m-1" },
                     { "stream", true } }
                  .dump();
    EXPECT_EQ(from_latin1(got["body"]), expected_body);
    EXPECT_EQ(AiSystemPrompt.size(), 315u);

    provider.play({ chunk("x") + "data: [DONE]\n\n" });
    ASSERT_EQ(run(provider.settings(), AiSecrets {}).outcome, "done");
    EXPECT_FALSE(provider.received()["headers"].contains("authorization"));
}

TEST(AiRun, EndsInEachStateWithItsMessage)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    const std::string big(600 * 1024, 'a');
    std::string long_body;
    while (long_body.size() <= EventFramer::BodyLimit)
        long_body += ": padding padding padding padding padding padding padding padding\n";
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        int status;
        std::string outcome;
        std::string answer;
    };
    const Case cases[] = {
        { "no done", { chunk("part"), chunk("ial") }, 200, "backend.aiInterrupted", "partial" },
        { "last event without blank line", { chunk("a") + "data: [DONE]\n" }, 200, "backend.aiInterrupted", "a" },
        { "blank answer", { chunk(" \n "), "data: [DONE]\n\n" }, 200, "backend.aiEmpty", " \n " },
        { "no text at all", { "data: [DONE]\n\n" }, 200, "backend.aiEmpty", "" },
        { "length", { chunk("kept"), R"(data: {"choices":[{"index":0,"delta":{"content":"x"},"finish_reason":"length"}]})" "\n\n" },
          200, "backend.aiTruncated", "kept" },
        { "tools", { R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{}]}}]})" "\n\n" }, 200, "backend.aiTools", "" },
        { "bad text after done", { chunk("a") + "data: [DONE]\n\ndata: \xFF\n\n" }, 200,
          "backend.invalid subject=backend.utf8", "a" },
        { "unreadable", { chunk("a") + "data: {\n\n" }, 200, "backend.aiStream", "a" },
        { "answer limit", { chunk(big), chunk(big) }, 200, "backend.limit limit:1 MiB subject:AI", big },
        { "line limit", { "data: " + std::string(1 << 20, 'x') }, 200, "backend.limit limit:1 MiB subject:AI SSE", "" },
        { "body limit", { long_body }, 200, "backend.limit limit:8 MiB subject:AI", "" },
        { "error reply", { R"({"error":{"code":"invalid_api_key"}})" }, 401, "backend.aiHttp reason=backend.aiAuthentication status:401", "" },
        { "missing model", { R"({"error":{"message":"Model not found"}})" }, 404, "backend.aiHttp reason=backend.aiModelMissing status:404", "" },
        { "custom endpoint missing", { "<html>" }, 404, "backend.aiHttp reason=backend.aiEndpoint status:404", "" },
    };
    for (const auto& c : cases) {
        provider.play(c.writes, c.status);
        auto ran = run(provider.settings());
        EXPECT_EQ(ran.outcome, c.outcome) << c.name;
        EXPECT_EQ(ran.answer.size(), c.answer.size()) << c.name;
        EXPECT_TRUE(ran.answer == c.answer) << c.name;
    }
}

TEST(AiRun, ErrorBodyIsReadOnlyToItsLimit)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    // A valid document only when read to its end.
    std::vector<std::string> writes(250, std::string(4000, 'x'));
    writes.front() = "{\"error\":{\"code\":\"model_not_found\",\"message\":\"" + writes.front();
    writes.back() += "\"}}";
    provider.play(writes, 400, false, true);
    EXPECT_EQ(run(provider.settings()).outcome, "backend.aiHttp reason=backend.aiService status:400")
        << "a cut body does not read as JSON";
    Json got = provider.received(true);
    ASSERT_TRUE(got.is_object());
    EXPECT_LT(got["sent"].get<int>(), 1000000);

    provider.play({ "{\"error\":{\"code\":\"model_not_found\"}}" + std::string(60000, ' ') }, 400);
    EXPECT_EQ(run(provider.settings()).outcome, "backend.aiHttp reason=backend.aiModelMissing status:400");
}

TEST(AiRun, CancelIsSeenAtOnce)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    for (bool first_byte : { false, true }) {
        provider.play(first_byte ? std::vector<std::string> { chunk("so far") } : std::vector<std::string> {}, 200, true);
        StreamWaker waker;
        RunAnswer answer;
        auto running = std::async(std::launch::async, [&] {
            return run_ai_task(provider.settings(), with_key("k"), "u", waker, answer);
        });
        ASSERT_TRUE(provider.received().is_object());
        if (first_byte) {
            for (int i = 0; i < 500; ++i) {
                std::lock_guard lock(answer.mutex);
                if (!answer.text.empty())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        waker.cancel();
        auto end = running.get();
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, RunEnd::Cancelled);
        EXPECT_TRUE(provider.received(true).is_object()) << "the connection was closed";
    }

    provider.play({ chunk("x") + "data: [DONE]\n\n" });
    StreamWaker waker;
    waker.cancel();
    RunAnswer answer;
    auto end = run_ai_task(provider.settings(), with_key("k"), "u", waker, answer);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, RunEnd::Cancelled);
    EXPECT_FALSE(fs::exists(provider.folder / "request.json")) << "nothing was sent";
}

TEST(AiRun, GoesThroughEitherProxyAndBypassesThemForLoopback)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    kavelu::testing::Tinyproxy http_proxy(false);
    kavelu::testing::Microsocks socks_proxy(false);
    ASSERT_TRUE(http_proxy.ready && socks_proxy.ready);
    const std::string stream = chunk("via") + "data: [DONE]\n\n";
    // The IPv4-mapped form is not a loopback host, so the proxy must carry it.
    auto mapped = provider.settings();
    mapped.custom_base_url = "http://[::ffff:127.0.0.1]:" + std::to_string(provider.port) + "/v1";
    for (auto [scheme, port] : { std::pair { records::ProxyScheme::Http, http_proxy.port },
                                 std::pair { records::ProxyScheme::Socks5, socks_proxy.port } }) {
        mapped.proxy = { records::ProxyMode::Custom, scheme, "127.0.0.1", port, "" };
        provider.play({ stream });
        auto ran = run(mapped);
        EXPECT_EQ(ran.outcome, "done");
        EXPECT_EQ(ran.answer, "via");
    }
    // A proxy that accepts nothing: only a loopback endpoint still gets through.
    mapped.proxy = { records::ProxyMode::Custom, records::ProxyScheme::Http, "127.0.0.1", kavelu::testing::free_port(), "" };
    provider.play({ stream });
    EXPECT_EQ(run(mapped).outcome, "backend.aiProxyConnect");
    auto loopback = provider.settings();
    loopback.proxy = mapped.proxy;
    provider.play({ stream });
    EXPECT_EQ(run(loopback).outcome, "done");
}

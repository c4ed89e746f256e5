/*
 * Runs whole AI tasks against the scripted fake provider and checks how each ends, what text was
 * kept and what was sent. A test first calls play() with the writes and status of the next reply,
 * then run() or run_ai_task, and then may ask the provider for the request it recorded. All tests
 * share one provider process, so each run needs its own play() to replace the script and clear the
 * old record. The cases cover cut streams, the request bytes, failures and limits, cancelling, and
 * the two kinds of proxy.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "ai/run.h"
#include "ai/support/fake_provider.h"
#include "ai/support/peers.h"
#include "support.h"
#include "support/scratch.h"

using namespace kavelu;
using namespace kavelu::ai;
using Json = nlohmann::json;
namespace fs = std::filesystem;

using kavelu::testing::chat_chunk;
using kavelu::testing::fake_provider;
using kavelu::testing::FakeProvider;
using kavelu::testing::from_latin1;

namespace {

// Sets the provider key only; the other secrets keep their defaults.
AiSecrets with_key(std::string key)
{
    AiSecrets secrets;
    secrets.key = records::SecretText(std::move(key));
    return secrets;
}

// How a run ended, as comparable text, with the answer collected up to that point. The answer is
// filled for failed runs too, which lets the tests check that partial text is kept.
struct Ran {
    std::string outcome;
    std::string answer;
};

// Uses a fresh waker and answer for each run, so no cancel or text carries over. An error becomes
// its key with labels and values, for example "backend.limit limit:1 MiB subject:AI"; otherwise
// the outcome is "done" or "cancelled".
Ran run(const records::AiConfig& settings, const AiSecrets& secrets = with_key("sk-test"))
{
    StreamWaker waker;
    RunAnswer answer;
    auto end = run_ai_task(settings, secrets, "Shorten this.", waker, answer);
    std::string outcome = !end ? kavelu::testing::message_with_values(end.error()) : *end == RunEnd::Done ? "done" : "cancelled";
    return { outcome, answer.text };
}

}

TEST(AiRun, StreamsTheWholeAnswerWhereverTheStreamIsCut)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    // Mixes what an event stream may hold: a comment, event and id fields, CRLF and bare LF line
    // ends, and characters of two and three bytes. The second event spreads its JSON over two data
    // lines, which are joined with a line break; that is harmless because the split falls between
    // two members.
    const std::string stream = ": warming up\r\nevent: message\r\n" + chat_chunk("H\xC3\xA9") +
                               "data: {\"choices\":[{\"index\":0,\r\ndata: \"delta\":{\"content\":\"\xE2\x82\xAC!\"}}]}\r\n\r\n"
                               "id: 7\n\ndata: [DONE]\n\n";
    // Both ends are included, so one of the two writes is empty at the first and the last cut. The
    // cuts between them fall inside characters, CRLF pairs, field names and JSON, and the answer
    // must be the same seven bytes each time.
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
    provider.play({ chat_chunk("x") + "data: [DONE]\n\n" });
    // The base path ends in a slash here, yet the path checked below must not hold a double one.
    ASSERT_EQ(run(provider.settings("/v1/")).outcome, "done");
    Json got = provider.received();
    EXPECT_EQ(got["method"], "POST");
    EXPECT_EQ(got["path"], "/v1/chat/completions");
    EXPECT_EQ(got["headers"]["authorization"], "Bearer sk-test");
    EXPECT_EQ(got["headers"]["accept"], "text/event-stream");
    EXPECT_EQ(got["headers"]["content-type"], "application/json");
    // The library keeps object members sorted by name, so this dump has "messages", "model",
    // "stream", and "content" before "role". The comparison is byte for byte, so the real body
    // must use that order and no blanks.
    const std::string expected_body = Json { { "messages",
                       { { { "content", std::string(AiSystemPrompt) }, { "role", "system" } },
                         { { "content", "Shorten this." }, { "role", "user" } } } },
                     { "model", "m-1" },
                     { "stream", true } }
                  .dump();
    EXPECT_EQ(from_latin1(got["body"]), expected_body);
    // The expected body is built from the same constant and would follow any edit of the prompt.
    // This fixed length is what makes such an edit show up.
    EXPECT_EQ(AiSystemPrompt.size(), 315u);

    provider.play({ chat_chunk("x") + "data: [DONE]\n\n" });
    ASSERT_EQ(run(provider.settings(), AiSecrets {}).outcome, "done");
    EXPECT_FALSE(provider.received()["headers"].contains("authorization"));
}

TEST(AiRun, EndsInEachStateWithItsMessage)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    // One chunk of 600 KiB fits under the 1 MiB answer limit and two, 1200 KiB, do not. The kept
    // answer must be exactly the first chunk, so the chunk that crosses the limit is not added in
    // part.
    const std::string big(600 * 1024, 'a');
    std::string long_body;
    // Comment lines carry no text and are short, so neither the answer limit nor the line limit
    // can end this run before the body limit does.
    while (long_body.size() <= EventFramer::BodyLimit)
        long_body += ": padding padding padding padding padding padding padding padding\n";
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        int status;
        std::string outcome;
        std::string answer;
    };
    // Some cases differ in one detail. "data: [DONE]" followed by a single line break does not
    // count, because an event needs its blank line. White space alone is an empty answer, though
    // its text is kept. With "length", the text in the chunk that names the reason is dropped, so
    // "kept" stays without the "x". Bytes after the end mark must still be valid UTF-8. A 404 is
    // blamed on the model when its JSON says so, and on the endpoint when the body is HTML.
    const Case cases[] = {
        { "no done", { chat_chunk("part"), chat_chunk("ial") }, 200, "backend.aiInterrupted", "partial" },
        { "last event without blank line", { chat_chunk("a") + "data: [DONE]\n" }, 200, "backend.aiInterrupted", "a" },
        { "blank answer", { chat_chunk(" \n "), "data: [DONE]\n\n" }, 200, "backend.aiEmpty", " \n " },
        { "no text at all", { "data: [DONE]\n\n" }, 200, "backend.aiEmpty", "" },
        { "length", { chat_chunk("kept"), R"(data: {"choices":[{"index":0,"delta":{"content":"x"},"finish_reason":"length"}]})" "\n\n" },
          200, "backend.aiTruncated", "kept" },
        { "tools", { R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{}]}}]})" "\n\n" }, 200, "backend.aiTools", "" },
        { "bad text after done", { chat_chunk("a") + "data: [DONE]\n\ndata: \xFF\n\n" }, 200,
          "backend.invalid subject=backend.utf8", "a" },
        { "unreadable", { chat_chunk("a") + "data: {\n\n" }, 200, "backend.aiStream", "a" },
        { "answer limit", { chat_chunk(big), chat_chunk(big) }, 200, "backend.limit limit:1 MiB subject:AI", big },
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
        // Length and equality are checked apart, without printing the texts: a failed comparison
        // of the 600 KiB answer would otherwise flood the output.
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
    // The 250 pieces of 4000 bytes make a body just over 1,000,000 bytes whose string closes only
    // in the last piece. The code at its front would give backend.aiModelMissing if the whole were
    // read; stopping early leaves broken JSON and so the general backend.aiService.
    writes.front() = "{\"error\":{\"code\":\"model_not_found\",\"message\":\"" + writes.front();
    writes.back() += "\"}}";
    provider.play(writes, 400, false, true);
    EXPECT_EQ(run(provider.settings()).outcome, "backend.aiHttp reason=backend.aiService status:400")
        << "a cut body does not read as JSON";
    Json got = provider.received(true);
    ASSERT_TRUE(got.is_object());
    // The server's own count shows that the client stopped reading, and did not merely discard the
    // rest after taking it all in.
    EXPECT_LT(got["sent"].get<int>(), 1000000);

    // Blanks after a JSON document are allowed, so this long body keeps its meaning wherever in
    // the blanks reading stops, and the code is recognised.
    provider.play({ "{\"error\":{\"code\":\"model_not_found\"}}" + std::string(60000, ' ') }, 400);
    EXPECT_EQ(run(provider.settings()).outcome, "backend.aiHttp reason=backend.aiModelMissing status:400");
}

TEST(AiRun, CancelIsSeenAtOnce)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    // Cancels once while the run still waits for its first byte and once in the middle of an
    // answer, as these are different waits.
    for (bool first_byte : { false, true }) {
        provider.play(first_byte ? std::vector<std::string> { chat_chunk("so far") } : std::vector<std::string> {}, 200, true);
        StreamWaker waker;
        RunAnswer answer;
        // The task uses waker and answer by reference. The future is declared after them, so on an
        // early return its destructor waits for the task before they are destroyed.
        auto running = std::async(std::launch::async, [&] {
            return run_ai_task(provider.settings(), with_key("k"), "u", waker, answer);
        });
        // Waits until the request has arrived; without it the cancel could come before the run has
        // sent anything, which is the separate case at the end.
        ASSERT_TRUE(provider.received().is_object());
        if (first_byte) {
            // Waits up to 500 times 5 ms for the first text, reading it under the mutex because
            // the run is still going on in another thread.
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

    provider.play({ chat_chunk("x") + "data: [DONE]\n\n" });
    StreamWaker waker;
    // Cancelled before the run starts: the waker must remember it, and the run must end without
    // sending a request.
    waker.cancel();
    RunAnswer answer;
    auto end = run_ai_task(provider.settings(), with_key("k"), "u", waker, answer);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, RunEnd::Cancelled);
    // Looks once instead of calling received(), which would wait its full five seconds for a
    // record that must not come.
    EXPECT_TRUE(provider.record_now().is_null()) << "nothing was sent";
}

TEST(AiRun, GoesThroughEitherProxyAndBypassesThemForLoopback)
{
    FakeProvider& provider = fake_provider();
    ASSERT_TRUE(provider.ready);
    kavelu::testing::Tinyproxy http_proxy(false);
    kavelu::testing::Microsocks socks_proxy(false);
    ASSERT_TRUE(http_proxy.ready && socks_proxy.ready);
    const std::string stream = chat_chunk("via") + "data: [DONE]\n\n";
    // The IPv4-mapped form is not a loopback host, so the proxy must carry it.
    auto mapped = provider.settings();
    mapped.custom_base_url = "http://[::ffff:127.0.0.1]:" + std::to_string(provider.port) + "/v1";
    for (auto [scheme, port] : { std::pair { records::ProxyScheme::Http, http_proxy.port },
                                 std::pair { records::ProxyScheme::Socks5, socks_proxy.port } }) {
        // These runs show that the answer arrives with either proxy set, but not by which way. The
        // dead proxy below supplies that: the same address then fails.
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

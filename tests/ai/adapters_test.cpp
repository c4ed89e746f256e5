/*
 * Checks the Messages and Gemini adapters at two levels. Tables of single events, error replies
 * and model names go straight into the parsers, classifiers and request builders, with each result
 * flattened to one string for comparison. The wire test then sends whole runs to a fake provider,
 * which plays a prepared reply and hands back the request it received. Environment variables lead
 * the built-in providers to that server, so they must be set before a run and cleared before the
 * next case.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "ai/catalog_refresh.h"
#include "ai/key_test.h"
#include "ai/providers/gemini.h"
#include "ai/providers/messages.h"
#include "ai/run.h"
#include "ai/support/fake_provider.h"
#include "support.h"

using namespace kavelu;
using namespace kavelu::ai;
using kavelu::testing::message_of;
using kavelu::testing::message_with_values;

namespace {

// Flattens a parse result to one string: the error's message id, or "done:" or "text:" followed by
// the event's text. An event that carries nothing therefore reads "text:", and a last event that
// still brings text reads "done:Hi".
template<typename Parse>
std::string read_event_with(Parse parse, std::string_view data)
{
    auto event = parse(data);
    if (!event)
        return message_of(event.error());
    return (event->done ? "done:" : "text:") + event->text;
}

struct EventCase {
    std::string data;
    std::string outcome;
};

// A provider's HTTP error reply and the message id expected as the "reason" value of the resulting
// error.
struct ErrorCase {
    int status;
    std::string body;
    std::string reason;
};

// The lookup is dereferenced unchecked, so the id must be one that has a provider entry.
const BuiltinProvider& row_of(std::string_view id) { return *provider_entry(id); }

/// Points a built-in provider at the fake server for one scope.
struct EndpointHook {
    // An earlier value of the variable is overwritten, and the destructor removes the variable
    // instead of putting that value back. Hooks on the same variable must therefore not be nested.
    EndpointHook(const char* variable, const std::string& url) : name(variable) { ::setenv(variable, url.c_str(), 1); }
    ~EndpointHook() { ::unsetenv(name); }
    // Borrowed for the destructor, so the string must outlive the hook; the string literals used
    // here do.
    const char* name;
};

// Runs one whole task with a fixed text and gives its end and answer as one string. On failure the
// text received so far follows " after ", which lets a test see that a broken run keeps its
// partial answer.
std::string run_against(const records::AiConfig& settings, std::string key)
{
    AiSecrets secrets;
    secrets.key = records::SecretText(std::move(key));
    StreamWaker waker;
    RunAnswer answer;
    auto end = run_ai_task(settings, secrets, "Shorten this.", waker, answer);
    if (!end)
        return message_with_values(end.error()) + " after " + answer.text;
    return (*end == RunEnd::Done ? "done:" : "cancelled:") + answer.text;
}

}

// The event's "type" decides what is read from it. A "ping" yields no text even with a text delta
// and an error inside, and an "input_json_delta" has its text passed over. The end of the answer
// is "message_stop" alone: a "message_delta" with "end_turn" still reads "text:", while the stop
// reasons "max_tokens", "tool_use" and "refusal" turn into errors.
TEST(MessagesAdapter, EventsReadStrictlyAndByType)
{
    // Shape is checked apart from meaning. A missing type, a repeated key, anything after the
    // object or a delta that is a plain string fails as "backend.aiStream", the last even in a
    // "ping" that would otherwise be passed over. A null delta and whitespace around the object
    // are accepted, and an error event without details still counts as a service error.
    const EventCase cases[] = {
        { R"({"type":"content_block_delta","delta":{"type":"text_delta","text":" Hi \n"}})", "text: Hi \n" },
        { R"({"type":"content_block_delta","delta":{"type":"text_delta"}})", "text:" },
        { R"({"type":"content_block_delta","delta":{"type":"input_json_delta","text":"x"}})", "text:" },
        { R"({"type":"content_block_delta","delta":null})", "text:" },
        { R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})", "text:" },
        { R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"}})", "backend.aiTruncated" },
        { R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})", "backend.aiTools" },
        { R"({"type":"message_delta","delta":{"stop_reason":"refusal"}})", "backend.aiEmpty" },
        { R"({"type":"message_stop"})", "done:" },
        { R"({"type":"ping","delta":{"type":"text_delta","text":"x"},"error":{"type":"x"}})", "text:" },
        { R"({"type":"error","error":{"type":"permission_error","message":"no"}})", "backend.aiAuthentication" },
        { R"({"type":"error","error":{"type":"authentication_error"}})", "backend.aiAuthentication" },
        { R"({"type":"error","error":{"type":"rate_limit_error"}})", "backend.aiRateLimited" },
        { R"({"type":"error","error":{"type":"overloaded_error"}})", "backend.aiService" },
        { R"({"type":"error","error":null})", "backend.aiService" },
        { R"({"type":"error"})", "backend.aiService" },
        { R"({"delta":{"type":"text_delta","text":"x"}})", "backend.aiStream" },
        { R"({"type":"message_stop"} x)", "backend.aiStream" },
        { R"({"type":"message_stop","type":"message_stop"})", "backend.aiStream" },
        { R"({"type":"ping","delta":"text"})", "backend.aiStream" },
        { R"({"type":"content_block_delta","delta":{"type":"text_delta","text":5}})", "backend.aiStream" },
        { "not json", "backend.aiStream" },
        { " \t{\"type\":\"message_stop\"}\r\n", "done:" },
    };
    // The raw data is printed with a mismatch, since the cases have no names.
    for (const auto& c : cases)
        EXPECT_EQ(read_event_with(parse_anthropic_event, c.data), c.outcome) << c.data;
}

// What the body says comes before the status. A 401 typed as an authentication error is still
// "backend.aiQuota" when its message speaks of a low credit balance, and a 500 with
// "not_found_error" means a missing model. With an empty or non-JSON body the status decides
// alone, so 401 with "<html>" is an authentication error.
TEST(MessagesAdapter, ErrorRepliesChooseTheirReason)
{
    const ErrorCase cases[] = {
        { 401, R"({"error":{"type":"authentication_error","message":"Your credit balance is too low"}})", "backend.aiQuota" },
        { 400, R"({"type":"error","error":{"type":"billing_error"}})", "backend.aiQuota" },
        { 404, R"({"error":{"type":"billing_error"}})", "backend.aiQuota" },
        { 404, "", "backend.aiModelMissing" },
        { 500, R"({"error":{"type":"not_found_error"}})", "backend.aiModelMissing" },
        { 429, "", "backend.aiRateLimited" },
        { 400, R"({"error":{"type":"rate_limit_error"}})", "backend.aiRateLimited" },
        { 401, "<html>", "backend.aiAuthentication" },
        { 403, "", "backend.aiAuthentication" },
        { 302, "", "backend.aiRedirect" },
        { 529, "", "backend.aiService" },
        { 500, "", "backend.aiService" },
    };
    for (const auto& c : cases) {
        Error error = classify_anthropic_error(row_of("anthropic"), static_cast<std::uint16_t>(c.status), c.body);
        // The error keeps the status beside the reason, so an empty 529 must read "backend.aiHttp
        // reason=backend.aiService status:529".
        EXPECT_EQ(message_with_values(error), "backend.aiHttp reason=" + c.reason + " status:" + std::to_string(c.status))
            << c.status << " " << c.body;
    }
}

// Text comes from the first candidate, with its parts joined and thoughts left out: "Hel", a
// thought "x", "lo" and an empty part give "Hello". An "error" that is not null wins over
// candidates holding text, even as an empty object, and so does a block reason, even as an empty
// string.
TEST(GeminiAdapter, EventsReadStrictlyInTheirOrder)
{
    // The finish reason is matched by exact case: "STOP" ends the answer and keeps the text of its
    // event, while "stop" is an error like any other unlisted reason. A null or unspecified reason
    // lets the stream go on. Null is accepted for "content", "finishReason" and "error", but for
    // "candidates", "parts" and "thought" it breaks the stream.
    const EventCase cases[] = {
        { "{}", "text:" },
        { R"({"candidates":[]})", "text:" },
        { R"({"candidates":[{"content":null}]})", "text:" },
        { R"({"candidates":[{"content":{"parts":[{"text":"Hel"},{"text":"x","thought":true},{"text":"lo","thought":false},{}]}}]})", "text:Hello" },
        { R"({"candidates":[{"content":{"parts":[{"text":"A"}]}},{"content":{"parts":[{"text":"B"}]}}]})", "text:A" },
        { R"({"candidates":[{"content":{"parts":[{"text":"Hi"}]},"finishReason":"STOP"}]})", "done:Hi" },
        { R"({"candidates":[{"content":{"parts":[{"text":"Hi"}]},"finishReason":"FINISH_REASON_UNSPECIFIED"}]})", "text:Hi" },
        { R"({"candidates":[{"content":{"parts":[{"text":"Hi"}]},"finishReason":null}]})", "text:Hi" },
        { R"({"candidates":[{"content":{"parts":[{"text":"Hi"}]},"finishReason":"MAX_TOKENS"}]})", "backend.aiTruncated" },
        { R"({"candidates":[{"finishReason":"UNEXPECTED_TOOL_CALL"}]})", "backend.aiTools" },
        { R"({"candidates":[{"finishReason":"MALFORMED_FUNCTION_CALL"}]})", "backend.aiTools" },
        { R"({"candidates":[{"finishReason":"stop"}]})", "backend.aiEmpty" },
        { R"({"candidates":[{"finishReason":"SAFETY"}]})", "backend.aiEmpty" },
        { R"({"candidates":[{"finishReason":""}]})", "backend.aiEmpty" },
        { R"({"promptFeedback":{"blockReason":""},"candidates":[{"content":{"parts":[{"text":"Hi"}]}}]})", "backend.aiEmpty" },
        { R"({"promptFeedback":{"safetyRatings":[]}})", "text:" },
        { R"({"error":{},"candidates":[{"content":{"parts":[{"text":"Hi"}]}}]})", "backend.aiService" },
        { R"({"error":"x"})", "backend.aiService" },
        { R"({"error":null,"usageMetadata":{"x":1}})", "text:" },
        { R"({"candidates":null})", "backend.aiStream" },
        { R"({"candidates":[{"content":{"parts":null}}]})", "backend.aiStream" },
        { R"({"candidates":[{"content":{"parts":[{"text":"x","thought":null}]}}]})", "backend.aiStream" },
        { R"({"candidates":[],"candidates":[]})", "backend.aiStream" },
        { R"({} {})", "backend.aiStream" },
        { "", "backend.aiStream" },
        { "data", "backend.aiStream" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_event_with(parse_gemini_event, c.data), c.outcome) << c.data;
}

// An invalid key is recognised from the body, by the message or by a detail's reason, and wins
// even over a 404. A "NOT_FOUND" status in the body wins over HTTP 403 and 429. "INVALID_ARGUMENT"
// by itself tells nothing more, so that 400 stays a service error.
TEST(GeminiAdapter, ErrorRepliesChooseTheirReason)
{
    // The second body is an array around the error object, a form that must be read just like the
    // bare object.
    const ErrorCase cases[] = {
        { 400, R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}})", "backend.aiAuthentication" },
        { 400, R"([{"error":{"details":[{"reason":"API_KEY_INVALID"}]}}])", "backend.aiAuthentication" },
        { 404, R"({"error":{"details":[{"reason":"API_KEY_INVALID"}]}})", "backend.aiAuthentication" },
        { 404, "", "backend.aiModelMissing" },
        { 400, R"({"error":{"status":"NOT_FOUND"}})", "backend.aiModelMissing" },
        { 403, R"({"error":{"status":"NOT_FOUND"}})", "backend.aiModelMissing" },
        { 403, R"({"error":{"status":"PERMISSION_DENIED"}})", "backend.aiAuthentication" },
        { 401, "<html>", "backend.aiAuthentication" },
        { 429, "", "backend.aiRateLimit" },
        { 429, R"({"error":{"status":"NOT_FOUND"}})", "backend.aiModelMissing" },
        { 302, "", "backend.aiRedirect" },
        { 400, R"({"error":{"status":"INVALID_ARGUMENT"}})", "backend.aiService" },
        { 500, "", "backend.aiService" },
        { 503, "", "backend.aiService" },
    };
    for (const auto& c : cases) {
        Error error = classify_gemini_error(row_of("gemini"), static_cast<std::uint16_t>(c.status), c.body);
        EXPECT_EQ(message_with_values(error), "backend.aiHttp reason=" + c.reason + " status:" + std::to_string(c.status))
            << c.status << " " << c.body;
    }
}

// The model name becomes part of the URL path here, so a character with a meaning in URLs has to
// be escaped or it would change the address. "a/b" turns into "a%2Fb" and stays one segment
// instead of two.
TEST(GeminiAdapter, TheModelIsOneEscapedSegment)
{
    AiRequestOptions options { "", "u", std::nullopt };
    struct Case {
        std::string base;
        std::string model;
        std::string url;
    };
    // The base's own query gives way to "alt=sse", and a slash at its end is not doubled. A
    // "models/" already in the name gets no special treatment and is escaped with the rest. In the
    // last case the tab disappears from the URL, while the two bytes of the accented letter are
    // escaped one by one.
    const Case cases[] = {
        { "https://g.example/v1beta", "m-1", "https://g.example/v1beta/models/m-1:streamGenerateContent?alt=sse" },
        { "https://g.example/v1beta/?k=1", "m-1", "https://g.example/v1beta/models/m-1:streamGenerateContent?alt=sse" },
        { "https://g.example/", "a/b", "https://g.example/models/a%2Fb:streamGenerateContent?alt=sse" },
        { "https://g.example/v1beta", "models/x", "https://g.example/v1beta/models/models%2Fx:streamGenerateContent?alt=sse" },
        { "https://g.example/v", "a b%?#\t\xC3\xA9{}", "https://g.example/v/models/a%20b%25%3F%23%C3%A9%7B%7D:streamGenerateContent?alt=sse" },
    };
    for (const auto& c : cases) {
        auto request = build_gemini_request(row_of("gemini"), *net::parse_url(c.base), c.model, options, "k");
        ASSERT_TRUE(request) << c.model;
        EXPECT_EQ(request->url.text(), c.url) << c.model;
    }
    // Both builders take the same arguments, so one loop holds them to the same rule for keys; the
    // provider row plays no part in it.
    for (auto build : { build_gemini_request, build_anthropic_request }) {
        // The key is sent as a header value, where a line feed would end the header and begin
        // another. It is refused while the request is built, before anything is sent.
        EXPECT_EQ(kavelu::testing::outcome(build(row_of("gemini"), *net::parse_url("https://g.example/v"), "m", options, "a\nb")),
                  "backend.invalid subject=ui.apiKey");
        // A tab and bytes above ASCII are allowed in a header value, so such a key must pass.
        EXPECT_EQ(kavelu::testing::outcome(build(row_of("gemini"), *net::parse_url("https://g.example/v"), "m", options, "a\tb\xC3\xA9")), "ok");
    }
}

// Each block sets the endpoint, plays a reply, runs a task and then reads back the request. That
// order matters: the reply has to be waiting when the run connects, and the request exists only
// after it.
TEST(ProviderWire, MessagesAndGeminiSendTheirExactRequestsAndStream)
{
    auto& provider = kavelu::testing::fake_provider();
    ASSERT_TRUE(provider.ready);
    // The prompt as a JSON string, quotes and escapes included, ready to be set into the expected
    // bodies below.
    const std::string system = nlohmann::json(std::string(AiSystemPrompt)).dump();
    {
        // This base ends in a slash and the Gemini one does not; neither may show a doubled or
        // missing slash in the path received.
        EndpointHook hook("KAVELU_AI_ENDPOINT_ANTHROPIC", provider.base_url("/v1/"));
        records::AiConfig settings;
        settings.provider = "anthropic";
        settings.model = "claude-x";
        // The reply comes in three pieces that do not match its events: the middle one holds two
        // deltas, which must be split at the blank line to give "Sh" and "ort". The first event
        // also has an "event:" line, and adds no text.
        provider.play({ "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n",
                        "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Sh\"}}\n\n"
                        "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"ort\"}}\n\n",
                        "data: {\"type\":\"message_stop\"}\n\n" });
        EXPECT_EQ(run_against(settings, "ak-1"), "done:Short");
        auto got = provider.received();
        EXPECT_EQ(got["method"], "POST");
        EXPECT_EQ(got["path"], "/v1/messages");
        EXPECT_EQ(got["headers"]["x-api-key"], "ak-1");
        EXPECT_EQ(got["headers"]["anthropic-version"], "2023-06-01");
        EXPECT_EQ(got["headers"]["accept"], "text/event-stream");
        // The key travels in the provider's own header, so it must not be sent a second time as a
        // bearer token.
        EXPECT_FALSE(got["headers"].contains("authorization"));
        // The body is compared as text, which works because nlohmann::json writes object keys in
        // alphabetical order. A "max_tokens" is present although the settings name none; the
        // Gemini body below has no limit.
        EXPECT_EQ(kavelu::testing::from_latin1(got["body"]),
                  R"({"max_tokens":4096,"messages":[{"content":"Shorten this.","role":"user"}],"model":"claude-x","stream":true,"system":)"
                      + system + "}");

        // The stream closes without "message_stop". That must count as an interruption and not as
        // a finished answer, even though text has arrived.
        provider.play({ "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Sh\"}}\n\n" });
        EXPECT_EQ(run_against(settings, "ak-1"), "backend.aiInterrupted after Sh");
    }
    {
        EndpointHook hook("KAVELU_AI_ENDPOINT_GEMINI", provider.base_url("/v1beta"));
        records::AiConfig settings;
        settings.provider = "gemini";
        // The slash makes this run show that the escaped name reaches the server as "%2F".
        settings.model = "a/b";
        // These events end in CRLF pairs where the earlier ones used bare line feeds. The second
        // carries text and "STOP" together, so its "ort" must be added before the run ends.
        provider.play({ "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Sh\"}]}}]}\r\n\r\n",
                        "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"ort\"}]},\"finishReason\":\"STOP\"}]}\r\n\r\n" });
        EXPECT_EQ(run_against(settings, "gk-1"), "done:Short");
        auto got = provider.received();
        EXPECT_EQ(got["path"], "/v1beta/models/a%2Fb:streamGenerateContent?alt=sse");
        EXPECT_EQ(got["headers"]["x-goog-api-key"], "gk-1");
        EXPECT_FALSE(got["headers"].contains("authorization"));
        EXPECT_EQ(kavelu::testing::from_latin1(got["body"]),
                  R"({"contents":[{"parts":[{"text":"Shorten this."}],"role":"user"}],"systemInstruction":{"parts":[{"text":)"
                      + system + "}]}}");

        // An error status comes with a plain JSON body instead of a stream. Nothing was answered
        // before it, so the expected string stops right after "after ".
        provider.play({ R"({"error":{"code":400,"message":"API key not valid."}})" }, 400);
        EXPECT_EQ(run_against(settings, "gk-1"), "backend.aiHttp reason=backend.aiAuthentication status:400 after ");
    }
    {
        // The key test's one token is "max_completion_tokens" for this provider only;
        // a query of the base URL stays after the path.
        EndpointHook hook("KAVELU_AI_ENDPOINT_OPENAI", provider.base_url("/v1?api-version=2"));
        records::AiConfig settings;
        settings.provider = "openai";
        settings.model = "gpt-x";
        AiSecrets secrets;
        secrets.key = records::SecretText("ok-1");
        // An end marker without any text is enough for the key test to succeed.
        provider.play({ "data: [DONE]\n\n" });
        EXPECT_TRUE(test_ai_key_request(settings, secrets));
        auto got = provider.received();
        EXPECT_EQ(got["path"], "/v1/chat/completions?api-version=2");
        EXPECT_EQ(got["headers"]["authorization"], "Bearer ok-1");
        // Parsed instead of compared whole, as just the name and value of the limit matter here.
        auto body = nlohmann::json::parse(kavelu::testing::from_latin1(got["body"]));
        EXPECT_EQ(body["max_completion_tokens"], 1);
        EXPECT_FALSE(body.contains("max_tokens"));
    }
    // A hook to any address off this computer is not taken, https included: the
    // built-in address stays, and a stored key goes nowhere else.
    records::AiConfig openai;
    openai.provider = "openai";
    // The list includes a host that merely begins with "localhost" and a file address, so neither
    // a matching prefix nor a missing remote host is enough to be accepted.
    for (auto address : { "http://192.0.2.1/v1", "https://192.0.2.1/v1", "https://example.com/v1",
                          "https://localhost.example/v1", "file:///tmp/x" }) {
        EndpointHook hook("KAVELU_AI_ENDPOINT_OPENAI", address);
        EXPECT_EQ(resolve_ai_endpoint(openai)->text(), "https://api.openai.com/v1") << address;
        ::setenv("KAVELU_AI_CATALOG_URL", address, 1);
        // The catalog address follows the same rule through its own variable, falling back to the
        // built-in one.
        EXPECT_EQ(catalog_url().text(), CatalogUrl) << address;
        ::unsetenv("KAVELU_AI_CATALOG_URL");
    }
    // Loopback is accepted as an IPv4 address, a bracketed IPv6 address and a name, over http or
    // https, and the address is kept exactly, port and path included.
    for (auto address : { "https://127.0.0.1:8443/v1", "http://[::1]:9/v1", "https://localhost/v1" }) {
        EndpointHook hook("KAVELU_AI_ENDPOINT_OPENAI", address);
        EXPECT_EQ(resolve_ai_endpoint(openai)->text(), address);
    }
}

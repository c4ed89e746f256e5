/*
 * Checks the chat adapter without a network: reading stream events, building requests, and turning
 * error replies into a reason. Most checks are tables whose rows pair an input with the exact
 * expected text, so a changed rule shows up as one failing row with its input printed. The last
 * test covers the helper that draws searchable text out of an error body, whose lower-case output
 * explains how error codes can be matched whatever their case.
 */
#include <gtest/gtest.h>

#include <string>

#include "ai/providers/chat.h"
#include "ai/providers/error_body.h"
#include "support.h"

using namespace kavelu;
using namespace kavelu::ai;
using kavelu::testing::message_of;
using kavelu::testing::outcome;

namespace {

// Dereferenced unchecked, so the id must have a provider entry; "custom" is one of those used
// below.
const BuiltinProvider& chat_row(std::string_view id) { return *provider_entry(id); }

net::Url chat_url(std::string_view text) { return *net::parse_url(text); }

// Gives the error's message id, or "done:" or "text:" followed by the text, so that one string
// covers each way an event can end.
std::string event_outcome(std::string_view data)
{
    auto event = parse_chat_event(data);
    if (!event)
        return message_of(event.error());
    return (event->done ? "done:" : "text:") + event->text;
}

}

// Text is taken from the choice with index 0, wherever it stands in the list, but the other
// choices must still be well formed: a choice 2 whose delta is 7 breaks the stream. The index has
// to be written as a whole number, so 0.0 and 0e0 are refused. The end is "[DONE]" in capitals; a
// finish reason of "stop" still reads "text:abc".
TEST(ChatEvents, ChunksReadStrictly)
{
    struct Case {
        std::string data;
        std::string outcome;
    };
    // Empty and null differ by field. An empty "tool_calls" list already counts as a tool call
    // while null does not, an empty refusal is ignored, and an empty error object is an error.
    // Null is fine for "content" but not for "delta" or "choices". A repeated key is refused where
    // the parser reads that key; a repeated unknown "x" passes. When an answer is cut off by
    // "length", the error replaces the text in that event.
    const Case cases[] = {
        { "[DONE]", "done:" },
        { "  [DONE] \n", "done:" },
        { "[done]", "backend.aiStream" },
        { "", "backend.aiStream" },
        { R"({"choices":[{"index":0,"delta":{"content":"Hi"}}]})", "text:Hi" },
        { " {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hi\"}}]}\r\n\t", "text:Hi" },
        { R"({"choices":[]})", "text:" },
        { R"({})", "text:" },
        { R"({"usage":{"total_tokens":3}})", "text:" },
        { R"({"choices":null})", "backend.aiStream" },
        { R"({"choices":[{"delta":{"content":"x"}}]})", "backend.aiStream" },
        { R"({"choices":[{"index":-1}]})", "backend.aiStream" },
        { R"({"choices":[{"index":0.0}]})", "backend.aiStream" },
        { R"({"choices":[{"index":0.5}]})", "backend.aiStream" },
        { R"({"choices":[{"index":0e0}]})", "backend.aiStream" },
        { R"({"choices":[{"index":0,"delta":null}]})", "backend.aiStream" },
        { R"({"choices":[{"index":1,"delta":{"content":"one"}},{"index":0,"delta":{"content":"zero"}}]})", "text:zero" },
        { R"({"choices":[{"index":1,"delta":{"content":"one"}}]})", "text:" },
        { R"({"choices":[{"index":0}]})", "text:" },
        { R"({"choices":[{"index":0,"finish_reason":"length"}]})", "backend.aiTruncated" },
        { R"({"choices":[{"index":0,"finish_reason":"content_filter"}]})", "backend.aiEmpty" },
        { R"({"choices":[{"index":0,"delta":{"tool_calls":[]}}]})", "backend.aiTools" },
        { R"({"choices":[{"index":0,"delta":{"tool_calls":null,"content":"a"}}]})", "text:a" },
        { R"({"choices":[{"index":0,"delta":{"refusal":"","content":"a"}}]})", "text:a" },
        { R"({"choices":[{"index":0,"delta":{"refusal":"no","content":"a"}}]})", "backend.aiEmpty" },
        { R"({"choices":[{"index":0,"delta":{"content":"abc"},"finish_reason":"length"}]})", "backend.aiTruncated" },
        { R"({"choices":[{"index":0,"delta":{"content":"abc"},"finish_reason":"stop"}]})", "text:abc" },
        { R"({"choices":[{"index":0,"delta":{"content":null},"finish_reason":null}]})", "text:" },
        { R"({"error":null,"choices":[{"index":0,"delta":{"content":"a"}}]})", "text:a" },
        { R"({"error":{},"choices":[{"index":0,"delta":{"content":"a"}}]})", "backend.aiService" },
        { R"({"error":"x"})", "backend.aiService" },
        { R"({"choices":[]} x)", "backend.aiStream" },
        { R"({"choices":[]}{})", "backend.aiStream" },
        { R"([])", "backend.aiStream" },
        { R"("text")", "backend.aiStream" },
        { R"({"choices":[],"choices":[]})", "backend.aiStream" },
        { R"({"choices":[{"index":0,"index":0}]})", "backend.aiStream" },
        { R"({"choices":[{"index":0,"delta":{"content":"a","content":"b"}}]})", "backend.aiStream" },
        { R"({"x":1,"x":2})", "text:" },
        { R"({"choices":[{"index":0,"delta":{"content":5}}]})", "backend.aiStream" },
        { R"({"choices":[{"index":0,"finish_reason":{}}]})", "backend.aiStream" },
        { R"({"choices":[{"index":0,"delta":{"content":"a"}},{"index":2,"delta":7}]})", "backend.aiStream" },
        { R"({"choices":[{"index":0,"delta":{"content":"\u00e9\n"}}]})", "text:\xC3\xA9\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(event_outcome(c.data), c.outcome) << c.data;
}

TEST(ChatRequest, BodyHeadersAndPathAreExact)
{
    // The quote and the line feed show that the text is escaped in the body; without a limit, no
    // token key may appear there.
    AiRequestOptions options { "Be brief.", "Say \"hi\"\n", std::nullopt };
    // The base has both a trailing slash and a query, so the path must go in front of the "?" and
    // the query must stay untouched, down to the "b" without a value.
    auto request = build_chat_request(chat_row("deepseek"), chat_url("https://h.example/v1/?a=1&b"), "m/x", options, "sk-1\tz");
    ASSERT_TRUE(request) << outcome(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->url.text(), "https://h.example/v1/chat/completions?a=1&b");
    // Keys come in alphabetical order, which is what makes a comparison of the whole text
    // possible.
    EXPECT_EQ(request->body, R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Say \"hi\"\n","role":"user"}],)"
                             R"("model":"m/x","stream":true})");
    ASSERT_EQ(request->headers.size(), 3u);
    EXPECT_EQ(request->headers[0].name + ": " + request->headers[0].value, "Accept: text/event-stream");
    EXPECT_EQ(request->headers[1].name + ": " + request->headers[1].value, "Content-Type: application/json");
    EXPECT_EQ(request->headers[2].name + ": " + request->headers[2].value, "Authorization: Bearer sk-1\tz");
    // The header that carries the key has to be marked as sensitive.
    EXPECT_TRUE(request->headers[2].sensitive);

    // The limit stays set for the requests built in the rest of this test.
    options.max_tokens = 1;
    const std::pair<const char*, const char*> keys[] = {
        { "openai", "max_completion_tokens" }, { "deepseek", "max_tokens" }, { "qwen", "max_tokens" }, { "custom", "max_tokens" }
    };
    // Either name of the limit sorts before "messages", so looking at the start of the body is
    // enough.
    for (auto [id, key] : keys) {
        auto limited = build_chat_request(chat_row(id), chat_url("https://h.example/v1"), "m", options, "k");
        ASSERT_TRUE(limited);
        EXPECT_TRUE(limited->body.starts_with("{\"" + std::string(key) + "\":1,\"messages\":")) << id;
    }

    // Any slashes at the end of the base are dropped before the path is added, two as well as one.
    for (const char* base : { "https://h.example/v1", "https://h.example/v1/", "https://h.example/v1//" })
        EXPECT_EQ(endpoint_with_path(chat_url(base), "/chat/completions").text(), "https://h.example/v1/chat/completions");
    EXPECT_EQ(endpoint_with_path(chat_url("http://127.0.0.1:9/"), "/messages").text(), "http://127.0.0.1:9/messages");

    // Without a key the header is left out altogether, not sent with an empty token.
    auto keyless = build_chat_request(chat_row("custom"), chat_url("http://127.0.0.1:9/v1"), "m", options, std::nullopt);
    ASSERT_TRUE(keyless);
    for (const auto& header : keyless->headers)
        EXPECT_NE(header.name, "Authorization");

    // Control characters are refused, DEL included. The last key needs its length of 3 spelled
    // out, because a plain literal would end at the zero byte and leave just "s".
    const std::string bad_keys[] = { "sk\n", "sk\r", "s\x7fk", std::string("s\0k", 3) };
    for (const auto& bad : bad_keys)
        EXPECT_EQ(outcome(build_chat_request(chat_row("openai"), chat_url("https://h.example"), "m", options, bad)),
                  "backend.invalid subject=ui.apiKey")
            << bad;
    EXPECT_TRUE(build_chat_request(chat_row("openai"), chat_url("https://h.example"), "m", options, "k\xC3\xA9"));
}

// Quota signs come first: "Arrearage" wins over a message naming a missing model, and
// "insufficient_quota" over a rate limit type. On a 500 the body changes nothing, so
// "model_not_found" there remains a service error.
TEST(ChatErrors, StatusAndBodyChooseTheReason)
{
    struct Case {
        const char* provider;
        std::uint16_t status;
        std::string body;
        std::string reason;
    };
    // A 404 means a missing model for the built-in providers, but for "custom" it points at the
    // endpoint unless the body itself says the model was not found. A 429 is
    // "backend.aiRateLimited" when the body names a limit and "backend.aiRateLimit" when it gives
    // no usable detail, as with an "error" that is a plain string.
    const Case cases[] = {
        { "qwen", 400, R"({"error":{"code":"Arrearage","message":"model_not_found"}})", "backend.aiQuota" },
        { "openai", 400, R"({"error":{"code":"model_not_found"}})", "backend.aiModelMissing" },
        { "openai", 400, R"({"error":{"code":"invalid_request"}})", "backend.aiService" },
        { "openai", 400, "", "backend.aiService" },
        { "openai", 401, "", "backend.aiAuthentication" },
        { "deepseek", 403, "<html>", "backend.aiAuthentication" },
        { "deepseek", 402, "", "backend.aiQuota" },
        { "openai", 404, "", "backend.aiModelMissing" },
        { "qwen", 404, R"({"error":{"message":"no route"}})", "backend.aiModelMissing" },
        { "custom", 404, "", "backend.aiEndpoint" },
        { "custom", 404, R"({"error":{"message":"The Model Not Found here"}})", "backend.aiModelMissing" },
        { "custom", 404, R"({"error":{"code":404,"message":"gone"}})", "backend.aiEndpoint" },
        { "openai", 422, R"({"error":{"type":"MODEL_NOT_FOUND"}})", "backend.aiModelMissing" },
        { "openai", 422, R"({"error":{"type":"other"}})", "backend.aiService" },
        { "openai", 429, R"({"error":{"code":"insufficient_quota","type":"rate_limit"}})", "backend.aiQuota" },
        { "openai", 429, R"({"error":{"code":"rate_limit_exceeded"}})", "backend.aiRateLimited" },
        { "openai", 429, R"({"error":{"type":"limit_requests"}})", "backend.aiRateLimited" },
        { "openai", 429, "", "backend.aiRateLimit" },
        { "openai", 429, R"({"error":"rate_limit","message":"rate_limit"})", "backend.aiRateLimit" },
        { "openai", 301, "", "backend.aiRedirect" },
        { "openai", 405, "", "backend.aiService" },
        { "openai", 408, "", "backend.aiService" },
        { "openai", 413, "", "backend.aiService" },
        { "openai", 500, R"({"error":{"code":"model_not_found"}})", "backend.aiService" },
        { "openai", 503, "", "backend.aiService" },
    };
    for (const auto& c : cases) {
        Error error = classify_chat_error(chat_row(c.provider), c.status, c.body);
        EXPECT_EQ(message_of(error), "backend.aiHttp reason=" + c.reason) << c.status << " " << c.body;
        // The comparison above leaves the status out, so it is checked on its own here; a missing
        // value would throw and fail the test.
        EXPECT_EQ(error.message()->values().at("status"), std::to_string(c.status));
    }
}

// The parts come out in a fixed order whatever their order in the body: code, then type or status,
// then the reasons in the details, then the message. Values that are not strings are skipped, so a
// numeric 429 is absent. An array is read through its first element, and a body without "error"
// through its own top-level fields.
TEST(ChatErrors, ErrorBodyText)
{
    struct Case {
        std::string body;
        std::string text;
    };
    // Lower-casing touches ASCII letters alone, so the accented capital keeps its bytes. Its
    // expected text is split into two literals because the "a" would otherwise be read as one more
    // hex digit.
    const Case cases[] = {
        { R"({"error":{"message":"The model X does not exist","type":"Bad_Request","code":"model_not_found"}})",
          "model_not_found bad_request the model x does not exist" },
        { R"([{"error":{"code":429,"status":"Too_Busy","message":"Quota"}}])", "too_busy quota" },
        { R"({"code":"A","details":[{"reason":"R1"},"x",{"reason":2},{"reason":"R2"}],"message":{"a":1}})", "a r1 r2" },
        { R"({"error":"plain","message":"m"})", "" },
        { R"([])", "" },
        { R"({"error":{"message":"cut)", "" },
        { "not json", "" },
        { R"({"error":{"message":"\u00C9A"}})", "\xC3\x89" "a" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_ai_error_body(c.body), c.text) << c.body;
}

/*
 * Speaks the chat-completions protocol in both directions: it builds the streamed POST request,
 * reads the events of the reply and names the reason behind an error status. Events go through a
 * strict reader into small intermediate structs first, and only then are they judged, so a
 * malformed chunk fails before any of its text is used. The URL, header and blank-text helpers
 * declared for the provider adapters are defined here too.
 */
#include "ai/providers/chat.h"

#include "ai/providers/error_body.h"
#include "ai/providers/strict_reading.h"
#include "ai/text_rules.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace kavelu::ai {

net::Url endpoint_with_path(net::Url base, std::string_view path)
{
    // Drops all trailing slashes: "/v1//" with "/chat/completions" gives "/v1/chat/completions",
    // and a bare "/" gives "/chat/completions".
    while (!base.path.empty() && base.path.back() == '/')
        base.path.pop_back();
    base.path.append(path);
    return base;
}

bool is_header_safe(std::string_view value)
{
    for (char c : value) {
        // Without the cast, bytes from 0x80 up could be negative as char and be refused as control
        // characters. As it is, they pass.
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

Result<AiRequest> build_chat_request(const BuiltinProvider& provider, const net::Url& base, std::string_view model,
                                     const AiRequestOptions& options, std::optional<std::string_view> key)
{
    AiRequest request { "POST", endpoint_with_path(base, "/chat/completions"), {}, {} };
    request.headers.push_back({ "Accept", "text/event-stream" });
    request.headers.push_back({ "Content-Type", "application/json" });
    if (key) {
        std::string value = "Bearer " + std::string(*key);
        // A line break in the key would otherwise begin a header of its own.
        if (!is_header_safe(value))
            return fail(invalid_subject("ui.apiKey"));
        request.headers.push_back({ "Authorization", std::move(value), true });
    }
    // Keys in byte order: the maximum's, "messages", "model", "stream".
    std::string& body = request.body;
    body = "{";
    if (options.max_tokens) {
        // The provider with the id "openai" takes the limit under another key than the rest.
        body += provider.id == "openai" ? "\"max_completion_tokens\":" : "\"max_tokens\":";
        body += std::to_string(*options.max_tokens);
        body += ',';
    }
    body += "\"messages\":[{\"content\":";
    json::append_json_string(options.system, body);
    body += ",\"role\":\"system\"},{\"content\":";
    json::append_json_string(options.user, body);
    body += ",\"role\":\"user\"}],\"model\":";
    json::append_json_string(model, body);
    body += ",\"stream\":true}";
    return request;
}

namespace {

using namespace strict;

// One choice as read, not yet judged. The optional texts keep an absent value apart from an empty
// one.
struct ChatChoice {
    std::uint64_t index = 0;
    std::optional<std::string> content;
    std::optional<std::string> refusal;
    bool tool_calls = false;
    std::optional<std::string> finish_reason;
};

Read<void> read_delta(Reader& reader, ChatChoice& choice)
{
    return read_object(reader, { "content", "refusal", "tool_calls" }, [&](std::string_view key) -> Read<void> {
        if (key == "content")
            choice.content = STRICT_READ(read_optional_text(reader));
        else if (key == "refusal")
            choice.refusal = STRICT_READ(read_optional_text(reader));
        else
            choice.tool_calls = STRICT_READ(read_presence(reader));
        return {};
    });
}

Read<ChatChoice> read_choice(Reader& reader)
{
    ChatChoice choice;
    bool has_index = false;
    STRICT_READ(read_object(reader, { "index", "delta", "finish_reason" }, [&](std::string_view key) -> Read<void> {
        if (key == "index") {
            // Looks at the first character before reading a number, so a string, null or a
            // negative index is unreadable.
            auto c = reader.peek();
            if (!c || !(*c >= '0' && *c <= '9'))
                return std::unexpected(Unreadable {});
            json::Number number = STRICT_READ(reader.read_number());
            if (number.kind != json::Number::Kind::Unsigned)
                return std::unexpected(Unreadable {});
            choice.index = number.unsigned_value;
            has_index = true;
        } else if (key == "delta") {
            STRICT_READ(read_delta(reader, choice));
        } else {
            choice.finish_reason = STRICT_READ(read_optional_text(reader));
        }
        return {};
    }));
    // A missing index must not pass as the default 0, which would make the choice the one that is
    // picked.
    if (!has_index)
        return std::unexpected(Unreadable {});
    return choice;
}

struct ChatChunk {
    std::optional<ChatChoice> picked;
    bool error = false;
};

Read<ChatChunk> read_chunk(std::string_view data)
{
    Reader reader(data);
    ChatChunk chunk;
    STRICT_READ(read_object(reader, { "choices", "error" }, [&](std::string_view key) -> Read<void> {
        if (key == "error") {
            chunk.error = STRICT_READ(read_presence(reader));
            return {};
        }
        if (reader.peek() != '[')
            return std::unexpected(Unreadable {});
        STRICT_READ(reader.open_container());
        bool first = true;
        while (STRICT_READ(reader.next_element(first))) {
            ChatChoice choice = STRICT_READ(read_choice(reader));
            // Keeps the first choice with index 0: of the indexes 1, 0, 0 the second is taken. The
            // others are still read in full, so a malformed one spoils the whole chunk.
            if (!chunk.picked && choice.index == 0)
                chunk.picked = std::move(choice);
        }
        STRICT_READ(reader.finish_array());
        return {};
    }));
    STRICT_READ(reader.finish_text());
    return chunk;
}


}

bool is_blank_text(std::string_view text) { return trim_white_space(text).empty(); }

// Only "[DONE]" completes the answer; a chunk with the finish reason "stop" just yields its text.
// The tests run from the gravest down, so an error outranks a choice, and a tool call or refusal
// outranks any content beside it.
Result<ProviderEvent> parse_chat_event(std::string_view data)
{
    if (trim_white_space(data) == "[DONE]")
        return ProviderEvent { "", true };
    auto chunk = read_chunk(data);
    if (!chunk)
        return fail(localized_error("backend.aiStream"));
    if (chunk->error)
        return fail(localized_error("backend.aiService"));
    // A chunk with an empty choice list, or without index 0, is no failure: it adds no text.
    if (!chunk->picked)
        return ProviderEvent {};
    ChatChoice& choice = *chunk->picked;
    if (choice.tool_calls)
        return fail(localized_error("backend.aiTools"));
    if (choice.refusal && !choice.refusal->empty())
        return fail(localized_error("backend.aiEmpty"));
    // Any text in this last chunk is dropped, as the cut-off answer counts as failed.
    if (choice.finish_reason == "length")
        return fail(localized_error("backend.aiTruncated"));
    if (choice.finish_reason == "content_filter")
        return fail(localized_error("backend.aiEmpty"));
    return ProviderEvent { choice.content.value_or(""), false };
}

// The body's text arrives in lower case, so the parts looked for must be lower case as well. The
// first match wins: a 400 that holds both "arrearage" and "model_not_found" is a matter of quota.
// A status without a branch, such as 500, keeps the general reason.
Error classify_chat_error(const BuiltinProvider& provider, std::uint16_t status, std::string_view body)
{
    std::string text = parse_ai_error_body(body);
    auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
    bool missing_model = has("model_not_found") || has("model not found");
    std::string_view reason = "backend.aiService";
    if (status == 400 && has("arrearage"))
        reason = "backend.aiQuota";
    else if ((status == 400 || status == 422) && missing_model)
        reason = "backend.aiModelMissing";
    else if (status == 401 || status == 403)
        reason = "backend.aiAuthentication";
    else if (status == 402)
        reason = "backend.aiQuota";
    else if (status == 404)
        reason = missing_model || provider.id != "custom" ? "backend.aiModelMissing" : "backend.aiEndpoint";
    else if (status == 429)
        reason = has("insufficient_quota")                        ? "backend.aiQuota"
                 : has("rate_limit") || has("limit_requests") ? "backend.aiRateLimited"
                                                                  : "backend.aiRateLimit";
    else if (status >= 300 && status <= 399)
        reason = "backend.aiRedirect";
    return ai_http_error(status, reason);
}

}

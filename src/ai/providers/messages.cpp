/*
 * Speaks the Anthropic messages protocol: writes the request, reads each event of the streamed
 * reply and turns an error reply into a localized error. An event passes two stages:
 * read_anthropic_record turns its JSON into a small record or refuses it whole, then
 * parse_anthropic_event decides by the record's type what it means for the answer. No state is
 * kept between events, so joining the texts and noticing a missing end are left to the caller.
 */
#include "ai/providers/messages.h"

#include "ai/providers/error_body.h"
#include "ai/providers/strict_reading.h"
#include "base/json_writer.h"

namespace kavelu::ai {

Result<AiRequest> build_anthropic_request(const BuiltinProvider&, const net::Url& base, std::string_view model,
                                          const AiRequestOptions& options, std::optional<std::string_view> key)
{
    AiRequest request { "POST", endpoint_with_path(base, "/messages"), {}, {} };
    request.headers.push_back({ "Accept", "text/event-stream" });
    request.headers.push_back({ "anthropic-version", "2023-06-01" });
    request.headers.push_back({ "Content-Type", "application/json" });
    if (key) {
        if (!is_header_safe(*key))
            return fail(invalid_subject("ui.apiKey"));
        request.headers.push_back({ "x-api-key", std::string(*key), true });
    }
    // Keys in byte order.
    std::string& body = request.body;
    body = "{\"max_tokens\":";
    body += std::to_string(options.max_tokens.value_or(4096));
    body += ",\"messages\":[{\"content\":";
    // The literals around these values hold no quotes for them, so append_json_string has to write
    // the quotes as well as the escapes. With user "Hi", model "m", system "S" and no limit given,
    // the body is
    // {"max_tokens":4096,"messages":[{"content":"Hi","role":"user"}],"model":"m","stream":true,"system":"S"}.
    json::append_json_string(options.user, body);
    body += ",\"role\":\"user\"}],\"model\":";
    json::append_json_string(model, body);
    body += ",\"stream\":true,\"system\":";
    json::append_json_string(options.system, body);
    body += '}';
    return request;
}

namespace {

using namespace strict;

// A missing type reads as the empty string and matches no kind. That is normal in a message_delta,
// whose delta carries a stop_reason instead.
struct AnthropicDelta {
    std::string type;
    std::optional<std::string> text;
    std::optional<std::string> stop_reason;
};

// The type is optional so that a record without one can be told apart and refused; a missing delta
// or error is accepted.
struct AnthropicEvent {
    std::optional<std::string> type;
    std::optional<AnthropicDelta> delta;
    std::optional<std::string> error_type;
};

Read<std::string> read_anthropic_text(Reader& reader)
{
    if (reader.peek() != '"')
        return std::unexpected(Unreadable {});
    std::string scratch;
    // The copy is needed because the text read may lie in `scratch`, which ends with this call.
    return std::string(STRICT_READ(reader.read_string(scratch)));
}

Read<AnthropicDelta> read_anthropic_delta(Reader& reader)
{
    AnthropicDelta delta;
    // The last branch can take stop_reason for granted, since read_object calls back for listed
    // keys only. A key added to the list needs its own branch.
    STRICT_READ(read_object(reader, { "type", "text", "stop_reason" }, [&](std::string_view key) -> Read<void> {
        if (key == "type")
            delta.type = STRICT_READ(read_anthropic_text(reader));
        else if (key == "text")
            delta.text = STRICT_READ(read_optional_text(reader));
        else
            delta.stop_reason = STRICT_READ(read_optional_text(reader));
        return {};
    }));
    return delta;
}

Read<std::string> read_anthropic_error(Reader& reader)
{
    std::string type;
    STRICT_READ(read_object(reader, { "type" }, [&](std::string_view) -> Read<void> {
        type = STRICT_READ(read_anthropic_text(reader));
        return {};
    }));
    return type;
}

Read<AnthropicEvent> read_anthropic_record(std::string_view data)
{
    Reader reader(data);
    AnthropicEvent event;
    STRICT_READ(read_object(reader, { "type", "delta", "error" }, [&](std::string_view key) -> Read<void> {
        // Tested before null, so a null type makes the event unreadable while a null delta or
        // error counts as absent.
        if (key == "type") {
            event.type = STRICT_READ(read_anthropic_text(reader));
        } else if (at_null(reader)) {
            STRICT_READ(read_null(reader));
        } else if (key == "delta") {
            event.delta = STRICT_READ(read_anthropic_delta(reader));
        } else {
            event.error_type = STRICT_READ(read_anthropic_error(reader));
        }
        return {};
    }));
    STRICT_READ(reader.finish_text());
    if (!event.type)
        return std::unexpected(Unreadable {});
    return event;
}

}

Result<ProviderEvent> parse_anthropic_event(std::string_view data)
{
    auto event = read_anthropic_record(data);
    if (!event)
        return fail(localized_error("backend.aiStream"));
    const std::string& type = *event->type;
    if (type == "content_block_delta") {
        // Deltas of other kinds, such as thinking_delta, add nothing to the answer and do not stop
        // it.
        if (event->delta && event->delta->type == "text_delta")
            return ProviderEvent { event->delta->text.value_or(""), false };
        return ProviderEvent {};
    }
    if (type == "message_delta") {
        // An absent stop reason equals none of the names below and gives an empty event. So does
        // "end_turn": the answer ends at message_stop, not here.
        auto stop = event->delta ? event->delta->stop_reason : std::nullopt;
        if (stop == "max_tokens")
            return fail(localized_error("backend.aiTruncated"));
        if (stop == "tool_use")
            return fail(localized_error("backend.aiTools"));
        if (stop == "refusal")
            return fail(localized_error("backend.aiEmpty"));
        return ProviderEvent {};
    }
    if (type == "message_stop")
        return ProviderEvent { "", true };
    if (type == "error") {
        const auto& error = event->error_type;
        if (error == "authentication_error" || error == "permission_error")
            return fail(localized_error("backend.aiAuthentication"));
        if (error == "rate_limit_error")
            return fail(localized_error("backend.aiRateLimited"));
        return fail(localized_error("backend.aiService"));
    }
    // Events such as ping and message_start are passed over, and so is a type not named above, so
    // a new one does not break a running answer.
    return ProviderEvent {};
}

// The first match wins, so the order matters: a 429 whose text names billing_error is a quota
// error, not a rate limit. The search is case-sensitive. A status without a match, such as 500,
// stays aiService.
Error classify_anthropic_error(const BuiltinProvider&, std::uint16_t status, std::string_view body)
{
    std::string text = parse_ai_error_body(body);
    auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
    std::string_view reason = "backend.aiService";
    if (has("credit balance") || has("billing_error"))
        reason = "backend.aiQuota";
    else if (status == 404 || has("not_found_error"))
        reason = "backend.aiModelMissing";
    else if (status == 429 || has("rate_limit_error"))
        reason = "backend.aiRateLimited";
    else if (status == 401 || status == 403)
        reason = "backend.aiAuthentication";
    else if (status >= 300 && status <= 399)
        reason = "backend.aiRedirect";
    return ai_http_error(status, reason);
}

}

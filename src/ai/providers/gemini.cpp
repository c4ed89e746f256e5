/*
 * Speaks Gemini's streaming protocol: it builds the request, reads each event of the reply and
 * names the reason behind an error status. The model goes into the URL and not the body, so it is
 * escaped as a path segment. Event parsing first collects candidates, feedback and errors with a
 * strict reader, then decides whether they mean text, completion or failure.
 */
#include "ai/providers/gemini.h"

#include "ai/providers/error_body.h"
#include "ai/providers/strict_reading.h"
#include "base/json_writer.h"

namespace kavelu::ai {

// Escapes byte by byte, so "a b/c" becomes "a%20b%2Fc" and a two-byte UTF-8 letter becomes two
// escapes. Tabs and line breaks are dropped, not escaped. The percent sign is escaped too, so text
// that was already encoded gets encoded twice: "%20" turns into "%2520".
std::string encode_path_segment(std::string_view text)
{
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    constexpr std::string_view Escaped = " \"#%/<>?\\`{}";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (byte < 0x20 || byte >= 0x7F || Escaped.find(c) != std::string_view::npos) {
            out.push_back('%');
            out.push_back(HexDigits[byte >> 4]);
            out.push_back(HexDigits[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Result<AiRequest> build_gemini_request(const BuiltinProvider&, const net::Url& base, std::string_view model,
                                       const AiRequestOptions& options, std::optional<std::string_view> key)
{
    net::Url url = base;
    // At most one trailing slash is removed, then one is added if none is left. "/v1beta" and
    // "/v1beta/" both lead to "/v1beta/models/", while an empty path and "/" both lead to
    // "/models/".
    if (url.path.size() > 1 && url.path.back() == '/')
        url.path.pop_back();
    if (url.path.empty() || url.path.back() != '/')
        url.path.push_back('/');
    url.path += "models/";
    // The colon is not among the escaped characters, so the method suffix stays intact. A slash in
    // the model name is escaped and can't open a further segment.
    url.path += encode_path_segment(std::string(model) + ":streamGenerateContent");
    // Replaces any query of the base URL; this one asks for the reply as server-sent events.
    url.query = "alt=sse";
    AiRequest request { "POST", std::move(url), {}, {} };
    request.headers.push_back({ "Accept", "text/event-stream" });
    request.headers.push_back({ "Content-Type", "application/json" });
    if (key) {
        // Refused here, before any request exists to be sent, since a line break would split the
        // header.
        if (!is_header_safe(*key))
            return fail(invalid_subject("ui.apiKey"));
        request.headers.push_back({ "x-goog-api-key", std::string(*key), true });
    }
    // Keys in byte order at every level.
    std::string& body = request.body;
    body = "{\"contents\":[{\"parts\":[{\"text\":";
    json::append_json_string(options.user, body);
    body += "}],\"role\":\"user\"}],";
    // Without a limit the whole "generationConfig" object is left out.
    if (options.max_tokens) {
        body += "\"generationConfig\":{\"maxOutputTokens\":";
        body += std::to_string(*options.max_tokens);
        body += "},";
    }
    body += "\"systemInstruction\":{\"parts\":[{\"text\":";
    json::append_json_string(options.system, body);
    body += "}]}}";
    return request;
}

namespace {

using namespace strict;

struct GeminiCandidate {
    std::string text;
    std::optional<std::string> finish_reason;
};

// One event as read. `first` stays empty when the event names no candidate, which is a valid
// event.
struct GeminiResponse {
    std::optional<GeminiCandidate> first;
    bool error = false;
    bool blocked = false;
};

// Adds one part's text to `text`, unless the part is marked as a thought. The decision waits until
// the object is read, because "thought" may follow "text".
Read<void> read_gemini_part(Reader& reader, std::string& text)
{
    std::optional<std::string> part_text;
    bool thought = false;
    STRICT_READ(read_object(reader, { "text", "thought" }, [&](std::string_view key) -> Read<void> {
        if (key == "text")
            part_text = STRICT_READ(read_optional_text(reader));
        else
            thought = STRICT_READ(read_boolean(reader));
        return {};
    }));
    if (part_text && !thought)
        text += *part_text;
    return {};
}

Read<void> read_gemini_content(Reader& reader, std::string& text)
{
    // A null content counts as no text, not as a malformed event.
    if (at_null(reader))
        return read_null(reader);
    return read_object(reader, { "parts" }, [&](std::string_view) -> Read<void> {
        return read_array(reader, [&] { return read_gemini_part(reader, text); });
    });
}

Read<GeminiCandidate> read_gemini_candidate(Reader& reader)
{
    GeminiCandidate candidate;
    STRICT_READ(read_object(reader, { "content", "finishReason" }, [&](std::string_view key) -> Read<void> {
        if (key == "content")
            return read_gemini_content(reader, candidate.text);
        candidate.finish_reason = STRICT_READ(read_optional_text(reader));
        return {};
    }));
    return candidate;
}

// Blocked means that a block reason was given at all; its wording is not looked at.
Read<bool> read_gemini_feedback(Reader& reader)
{
    if (at_null(reader)) {
        STRICT_READ(read_null(reader));
        return false;
    }
    bool blocked = false;
    STRICT_READ(read_object(reader, { "blockReason" }, [&](std::string_view) -> Read<void> {
        blocked = STRICT_READ(read_optional_text(reader)).has_value();
        return {};
    }));
    return blocked;
}

Read<GeminiResponse> read_gemini_response(std::string_view data)
{
    Reader reader(data);
    GeminiResponse response;
    STRICT_READ(read_object(reader, { "candidates", "promptFeedback", "error" }, [&](std::string_view key) -> Read<void> {
        if (key == "error") {
            response.error = STRICT_READ(read_presence(reader));
        } else if (key == "promptFeedback") {
            response.blocked = STRICT_READ(read_gemini_feedback(reader));
        } else {
            STRICT_READ(read_array(reader, [&]() -> Read<void> {
                // Later candidates are read and then discarded, so an error in their form still
                // makes the event unreadable.
                GeminiCandidate candidate = STRICT_READ(read_gemini_candidate(reader));
                if (!response.first)
                    response.first = std::move(candidate);
                return {};
            }));
        }
        return {};
    }));
    STRICT_READ(reader.finish_text());
    return response;
}

}

// Errors and blocked prompts are settled before any candidate is looked at. Completion comes with
// the text here: "STOP" hands on the last piece and `done` in the same event.
Result<ProviderEvent> parse_gemini_event(std::string_view data)
{
    auto response = read_gemini_response(data);
    if (!response)
        return fail(localized_error("backend.aiStream"));
    if (response->error)
        return fail(localized_error("backend.aiService"));
    if (response->blocked)
        return fail(localized_error("backend.aiEmpty"));
    if (!response->first)
        return ProviderEvent {};
    GeminiCandidate& candidate = *response->first;
    const auto& reason = candidate.finish_reason;
    // No reason yet means that more is to come, so the text is passed on with `done` false.
    if (!reason || *reason == "FINISH_REASON_UNSPECIFIED")
        return ProviderEvent { std::move(candidate.text), false };
    if (*reason == "STOP")
        return ProviderEvent { std::move(candidate.text), true };
    if (*reason == "MAX_TOKENS")
        return fail(localized_error("backend.aiTruncated"));
    if (*reason == "UNEXPECTED_TOOL_CALL" || *reason == "MALFORMED_FUNCTION_CALL")
        return fail(localized_error("backend.aiTools"));
    // Whatever other reason ended the answer, the candidate's text is dropped and the event fails.
    return fail(localized_error("backend.aiEmpty"));
}

// The body is asked before the status, because a bad key can come with a status that does not say
// so: a 400 whose details hold "API_KEY_INVALID" is a matter of authentication. Likewise
// "not_found" in the text means a missing model under any status.
Error classify_gemini_error(const BuiltinProvider&, std::uint16_t status, std::string_view body)
{
    std::string text = parse_ai_error_body(body);
    auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
    std::string_view reason = "backend.aiService";
    if (has("api_key_invalid") || has("api key not valid"))
        reason = "backend.aiAuthentication";
    else if (status == 404 || has("not_found"))
        reason = "backend.aiModelMissing";
    else if (status == 401 || status == 403)
        reason = "backend.aiAuthentication";
    else if (status == 429)
        reason = "backend.aiRateLimit";
    else if (status >= 300 && status <= 399)
        reason = "backend.aiRedirect";
    return ai_http_error(status, reason);
}

}

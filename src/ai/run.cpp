/*
 * Runs one AI request from settings to finished answer. run_ai_task picks the adapter and calls
 * open_ai_stream, which sends the request and receives the reply through Receiver. A successful
 * body goes on to RunReader, whose EventFramer cuts it into events for the adapter to parse, and
 * the text is appended to the shared RunAnswer under its mutex. An error body is kept aside for
 * the adapter to classify. Pieces must arrive in order, as a line or event may span several of
 * them.
 */
#include "ai/run.h"

#include "ai/providers/chat.h"
#include "ai/providers/gemini.h"
#include "ai/providers/messages.h"
#include "base/utf8.h"

namespace kavelu::ai {

Error ai_limit_error(std::string_view subject, std::string_view limit)
{
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_str("subject", subject).message_with_str("limit", limit));
}

Result<void> EventFramer::feed(std::string_view piece)
{
    // Counts the whole piece before reading it, so a piece that crosses the limit is refused
    // entirely and none of its events is handed on.
    m_body_count += piece.size();
    if (m_body_count > BodyLimit)
        return fail(ai_limit_error("AI", "8 MiB"));
    for (char byte : piece) {
        if (byte == '\n')
            TRY(end_line());
        else
            m_line.push_back(byte);
        // Checked after each byte, so a line that never ends cannot grow without bound. m_data is
        // emptied after each event, which makes this a limit per event.
        if (m_line.size() + m_data.size() > EventLimit)
            return fail(ai_limit_error("AI SSE", "1 MiB"));
    }
    return {};
}

Result<void> EventFramer::end_line()
{
    // A blank line ends the event, with LF or CRLF endings. For "data: {}\r\n\r\n" the first line
    // stores "{}" and a line feed, and the second, "\r", hands "{}" to the sink.
    if (m_line.empty() || m_line == "\r")
        return m_line.clear(), end_event();
    std::string_view line = m_line;
    if (line.back() == '\r')
        line.remove_suffix(1);
    // Other fields, such as "event:", and comment lines are dropped. Several data lines of one
    // event are joined by line feeds.
    if (line.starts_with("data:")) {
        line.remove_prefix(5);
        if (line.starts_with(' '))
            line.remove_prefix(1);
        m_data.append(line);
        m_data.push_back('\n');
    }
    m_line.clear();
    return {};
}

Result<void> EventFramer::end_event()
{
    // Nothing was collected, as after a comment or a repeated blank line. An empty "data:" line
    // still leaves its line feed and so hands on an empty text.
    if (m_data.empty())
        return {};
    m_data.pop_back();
    // Checked on the whole event, because a piece may end in the middle of a character.
    if (!text::is_valid_utf8(m_data))
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.utf8")));
    auto handed = m_sink(m_data);
    m_data.clear();
    return handed;
}


// The user text given to run_ai_task has to keep this layout: the instruction, a line reading ---,
// then the text it applies to.
const std::string_view AiSystemPrompt =
    "You are a writing assistant inside a Markdown editor. Follow the instruction exactly. The text it applies to comes "
    "after the last line that reads ---, unless the instruction already contains it. Preserve Markdown. Output only what "
    "is asked: no preface, no closing remarks, and no code fence around the whole answer.";

namespace {

// The members are filled by position: build, parse, classify.
constexpr ProviderAdapter ChatAdapter { build_chat_request, parse_chat_event, classify_chat_error };
constexpr ProviderAdapter MessagesAdapter { build_anthropic_request, parse_anthropic_event, classify_anthropic_error };
constexpr ProviderAdapter GeminiAdapter { build_gemini_request, parse_gemini_event, classify_gemini_error };

constexpr std::size_t ErrorBodyLimit = 64 * 1024;

/// Passes a 2xx body on; keeps the start of any other for the adapter's error.
class Receiver final : public StreamReceiver {
public:
    explicit Receiver(ReplyReader& reader) : m_reader(reader) {}

    bool head(long status) override
    {
        m_status = status;
        // An error reply is let through even if the reader wants no body, since its text is needed
        // to classify it.
        return !success() || m_reader.wants_body();
    }
    bool piece(std::string_view bytes) override
    {
        if (!success()) {
            m_error_body.append(bytes);
            // The piece that crosses the limit is kept whole, so the text can be longer than 64
            // KiB; no more is asked for after it.
            return m_error_body.size() <= ErrorBodyLimit;
        }
        auto more = m_reader.piece(bytes);
        if (!more) {
            m_failure = std::move(more).error();
            return false;
        }
        return *more;
    }
    bool success() const { return m_status >= 200 && m_status <= 299; }

    long m_status = 0;
    std::string m_error_body;
    std::optional<Error> m_failure;

private:
    ReplyReader& m_reader;
};

}

const ProviderAdapter* adapter_for(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::ChatCompletions:
        return &ChatAdapter;
    case ProviderKind::Messages:
        return &MessagesAdapter;
    case ProviderKind::Gemini:
        return &GeminiAdapter;
    }
    // Reached only by a value outside the enum; callers test for null.
    return nullptr;
}

Result<StreamEnd> open_ai_stream(const records::AiConfig& settings, const AiSecrets& secrets,
                                 const AiRequestOptions& options, const ClientTimeouts& timeouts, ReplyReader& reader,
                                 StreamWaker& waker)
{
    const BuiltinProvider* provider = provider_entry(settings.provider);
    if (!provider)
        return fail(invalid_subject("ui.aiSettings"));
    net::Url endpoint = TRY(resolve_ai_endpoint(settings));
    const records::SecretText* password = secrets.proxy_password ? &*secrets.proxy_password : nullptr;
    AiHttpClient client = TRY(build_ai_http_client(settings.proxy, password, endpoint, timeouts));
    const ProviderAdapter* adapter = adapter_for(provider->kind);
    if (!adapter)
        return fail(invalid_subject("ui.aiSettings"));
    std::optional<std::string_view> key;
    if (secrets.key)
        key = secrets.key->reveal();
    AiRequest request = TRY(adapter->build_request(*provider, endpoint, settings.model, options, key));
    Receiver receiver(reader);
    auto streamed = client.stream(request, receiver, waker);
    // A broken error reply still reads as what its status and start say.
    bool error_reply = receiver.m_status != 0 && !receiver.success();
    // The order of these tests decides which error is shown. A transport failure counts unless an
    // error status had already arrived; then come cancellation, a failure of the reader and last
    // the status. If no status arrived, m_status is still 0 and the transport failure is returned.
    if (!streamed && !error_reply)
        return fail(std::move(streamed).error());
    StreamEnd end = streamed.value_or(StreamEnd::Finished);
    if (end == StreamEnd::Cancelled)
        return end;
    if (receiver.m_failure)
        return fail(std::move(*receiver.m_failure));
    if (!receiver.success())
        return fail(adapter->classify_error(*provider, static_cast<std::uint16_t>(receiver.m_status), receiver.m_error_body));
    return end;
}

namespace {

/// Frames a run's reply and appends what the adapter reads to the answer.
class RunReader final : public ReplyReader {
public:
    // The framer gets a callback into this object before the other members are set. That works
    // because it is called only from piece(), after construction.
    RunReader(const ProviderAdapter& adapter, RunAnswer& answer)
        : m_framer([this](std::string_view data) { return event(data); })
        , m_adapter(adapter)
        , m_answer(answer)
    {
    }

    Result<bool> piece(std::string_view bytes) override
    {
        TRY(m_framer.feed(bytes));
        // False asks for no more bytes once the end was read.
        return !m_done;
    }
    bool done() const { return m_done; }

private:
    Result<void> event(std::string_view data)
    {
        // One piece can hold events after the final one; they are ignored.
        if (m_done)
            return {};
        ProviderEvent parsed = TRY(m_adapter.parse_event(data));
        if (!parsed.text.empty()) {
            // The lock covers the size test and the append together, but not the parsing. Text
            // that would exceed 1,048,576 bytes is not added, while what came earlier stays in the
            // answer.
            std::lock_guard lock(m_answer.mutex);
            if (m_answer.text.size() + parsed.text.size() > AnswerLimit)
                return fail(ai_limit_error("AI", "1 MiB"));
            m_answer.text += parsed.text;
        }
        m_done = parsed.done;
        return {};
    }

    static constexpr std::size_t AnswerLimit = 1u << 20;
    EventFramer m_framer;
    const ProviderAdapter& m_adapter;
    RunAnswer& m_answer;
    bool m_done = false;
};

}

Result<RunEnd> run_ai_task(const records::AiConfig& settings, const AiSecrets& secrets, std::string_view user,
                           StreamWaker& waker, RunAnswer& answer)
{
    // A run cancelled before it starts sends nothing.
    if (waker.cancelled())
        return RunEnd::Cancelled;
    const BuiltinProvider* provider = provider_entry(settings.provider);
    const ProviderAdapter* adapter = provider ? adapter_for(provider->kind) : nullptr;
    if (!adapter)
        return fail(invalid_subject("ui.aiSettings"));
    AiRequestOptions options { std::string(AiSystemPrompt), std::string(user), std::nullopt };
    ClientTimeouts timeouts { std::chrono::seconds(60), std::chrono::seconds(15), std::chrono::seconds(300) };
    RunReader reader(*adapter, answer);
    StreamEnd end = TRY(open_ai_stream(settings, secrets, options, timeouts, reader, waker));
    if (end == StreamEnd::Cancelled)
        return RunEnd::Cancelled;
    // A connection may close cleanly halfway through an answer. Only the adapter's end event
    // proves it complete; without it the run fails, though the partial text stays in `answer`.
    if (!reader.done())
        return fail(localized_error("backend.aiInterrupted"));
    std::lock_guard lock(answer.mutex);
    if (is_blank_text(answer.text))
        return fail(localized_error("backend.aiEmpty"));
    return RunEnd::Done;
}

}
